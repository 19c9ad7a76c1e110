/*
 * Turns the command line and the worker setting into plain settings structs. Both parsers first
 * reset their output to the defaults, then overwrite what the text names, and they share
 * ParseWholeNumber for numbers. Failures come back as false, and the command line parser also
 * fills an error text through Fail.
 */
#include "app/program_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/log/log_service.h"

namespace {

// A whole number from 0 to 2^31 - 1, nothing else around it.
bool ParseWholeNumber(const char* text, int32_t& count) {
    // strtoll would skip leading blanks and take a sign, so " 5", "+5" and "-5" are refused here.
    // This also rules out negative values, which is why only the upper bound is tested below.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // strtoll sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // "12x" fails because parsing stops at the x, and 2147483648 fails the range test. The
    // caller's count is untouched on failure.
    if (errno != 0 || *end != '\0' || value > INT32_MAX)
        return false;
    count = static_cast<int32_t>(value);
    return true;
}

bool Fail(CoreString& error, const char* what, const char* argument) {
    error = FormatToString("%s: %s", what, argument != nullptr ? argument : "(missing)").c_str();
    return false;
}

} // namespace

bool ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, CoreString& error) {
    options = ProgramOptions();
    error.clear();
    if (argc >= 2 && std::strcmp(argv[1], kWriteDemoContentOption) == 0) {
        // A valid call has three entries: program, option, folder. Without a folder the error ends
        // in "(missing)"; with extra arguments it names the first one too many.
        if (argc != 3)
            return Fail(error, "write the demo content into one folder", argc > 3 ? argv[3] : nullptr);
        options.mode = ProgramMode::kWriteDemoContent;
        options.folder = argv[2];
        return true;
    }
    bool folderSeen = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, kHelpOption) == 0) {
            // The loop goes on after the help option, so a bad argument behind it still makes the
            // parse fail.
            options.mode = ProgramMode::kHelp;
        } else if (std::strcmp(argument, kFramesOption) == 0) {
            // Stepping i past the value keeps it from being read as the folder. If --frames comes
            // last, value stays null and is refused.
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            if (!ParseWholeNumber(value, options.frameCount))
                return Fail(error, "not a frame count", value);
        } else if (std::strncmp(argument, "--", 2) == 0) {
            return Fail(error, "unknown option", argument);
        } else if (folderSeen) {
            return Fail(error, "a second content folder", argument);
        } else {
            folderSeen = true;
            options.folder = argument;
        }
    }
    return true;
}

void PrintProgramUsage() {
    std::printf("usage: lodestar.exe [%s <n>] [<content folder>]\n"
                "       lodestar.exe %s <folder>\n"
                "  %s <n>  run n frames at %.0f a second after loading (default %d)\n",
                kFramesOption, kWriteDemoContentOption, kFramesOption, kFrameLoopRate,
                kFrameLoopDefaultFrames);
}

bool ParseJobWorkerSetting(const char* text, JobQueueSettings& settings) {
    settings = JobQueueSettings();
    if (text == nullptr || *text == '\0')
        return true;
    if (std::strcmp(text, kJobWorkersSingleThread) == 0) {
        settings.singleThread = true;
        return true;
    }
    // On failure the worker count keeps its default, since ParseWholeNumber writes only on
    // success.
    return ParseWholeNumber(text, settings.workerCount);
}
