/*
 * Drives the program's two text parsers, one for the command line and one for the job worker
 * setting, from tables of inputs and expected results. Each row is parsed into its own fresh
 * outputs, so no row can lean on the one before it. A refused command line is judged only by its
 * error text, while a refused worker setting must also leave known values behind.
 */
#include "app/program_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ProgramOptions, CommandLinesAreReadOrRefused) {
    // The frame count rows sit on both sides of the int32_t limit: 2147483647 is taken, and
    // 2147483648 must be refused rather than wrap to a negative count.
    const struct {
        std::vector<const char*> arguments; // after the program name
        bool accepted;
        ProgramMode mode;
        const char* folder;
        int32_t frames;
        const char* error; // a fragment of the refusal
    } cases[] = {
        {{}, true, ProgramMode::kRun, kDefaultContentFolder, kFrameLoopDefaultFrames, ""},
        {{"other"}, true, ProgramMode::kRun, "other", kFrameLoopDefaultFrames, ""},
        {{"--frames", "12", "other"}, true, ProgramMode::kRun, "other", 12, ""},
        {{"other", "--frames", "0"}, true, ProgramMode::kRun, "other", 0, ""},
        {{"--frames", "2147483647"}, true, ProgramMode::kRun, kDefaultContentFolder, 2147483647, ""},
        {{"--help"}, true, ProgramMode::kHelp, kDefaultContentFolder, kFrameLoopDefaultFrames, ""},
        {{"--write-demo-content", "out"},
         true,
         ProgramMode::kWriteDemoContent,
         "out",
         kFrameLoopDefaultFrames,
         ""},
        {{"--frames"}, false, ProgramMode::kRun, "", 0, "not a frame count: (missing)"},
        {{"--frames", "-1"}, false, ProgramMode::kRun, "", 0, "not a frame count: -1"},
        {{"--frames", "12x"}, false, ProgramMode::kRun, "", 0, "not a frame count: 12x"},
        {{"--frames", "2147483648"}, false, ProgramMode::kRun, "", 0, "not a frame count"},
        {{"--frames", "99999999999999999999"}, false, ProgramMode::kRun, "", 0, "not a frame count"},
        {{"--fast"}, false, ProgramMode::kRun, "", 0, "unknown option: --fast"},
        {{"one", "two"}, false, ProgramMode::kRun, "", 0, "a second content folder: two"},
        {{"--write-demo-content"}, false, ProgramMode::kRun, "", 0, "one folder"},
        {{"--write-demo-content", "a", "b"}, false, ProgramMode::kRun, "", 0, "one folder: b"},
    };
    for (const auto& c : cases) {
        // The parser must skip this first entry. Unlike main's argv, the vector has no null
        // pointer after its last argument, so the parser has to stop at the count.
        std::vector<const char*> argv = {"lodestar.exe"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string line;
        for (const char* argument : c.arguments)
            line += std::string(" ") + argument;
        SCOPED_TRACE(line);
        ProgramOptions options;
        CoreString error;
        ASSERT_EQ(ParseProgramOptions(static_cast<int>(argv.size()), argv.data(), options, error),
                  c.accepted);
        // For a refused line the row's mode, folder and frames are fillers and are not compared.
        if (!c.accepted) {
            EXPECT_NE(error.find(c.error), CoreString::npos) << error.c_str();
            continue;
        }
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.folder, c.folder);
        EXPECT_EQ(options.frameCount, c.frames);
    }
}

TEST(ProgramOptions, JobWorkerSettingIsReadOrRefused) {
    // Unset, empty and "0" all mean zero workers without single-thread mode, so the caller picks
    // the count. "Single" shows that case matters.
    const struct {
        const char* text; // null: the variable is unset
        bool accepted;
        int32_t workers;
        bool singleThread;
    } cases[] = {
        {nullptr, true, 0, false}, {"", true, 0, false},      {"0", true, 0, false},
        {"6", true, 6, false},     {"single", true, 0, true}, {"Single", false, 0, false},
        {"-2", false, 0, false},   {"4x", false, 0, false},   {"99999999999", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        JobQueueSettings settings;
        // No row expects 99 workers, so the parser must write the count even when it refuses: "4x"
        // has to turn 99 and true into 0 and false.
        settings.workerCount = 99;
        settings.singleThread = true;
        EXPECT_EQ(ParseJobWorkerSetting(c.text, settings), c.accepted);
        EXPECT_EQ(settings.workerCount, c.workers);
        EXPECT_EQ(settings.singleThread, c.singleThread);
        // The stack size is not part of the setting's text, so it must keep its default.
        EXPECT_EQ(settings.workerStackBytes, JobQueueSettings().workerStackBytes);
    }
}

} // namespace
