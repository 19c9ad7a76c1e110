#pragma once
// The program's command line:
//
//   lodestar.exe [--frames <n>] [<content folder>]   load and print the folder (default "content"),
//                                                    then run n frames (default 90, 3 seconds)
//   lodestar.exe --write-demo-content <folder>       build the demo objects and write them (the
//                                                    build's demo_content target runs this)
//   lodestar.exe --help
//
// The environment setting LODESTAR_JOB_WORKERS sizes the job queue's pool: unset, empty or 0 one
// worker fewer than the processors, a number that many workers, "single" the single-thread mode.

#include <cstdint>

#include "app/frame_loop.h"
#include "core/memory/category_stl_allocator.h"
#include "services/job_queue/job_queue.h"

inline constexpr const char* kWriteDemoContentOption = "--write-demo-content";
inline constexpr const char* kFramesOption = "--frames";
inline constexpr const char* kHelpOption = "--help";
inline constexpr const char* kDefaultContentFolder = "content";
inline constexpr const char* kJobWorkersVariable = "LODESTAR_JOB_WORKERS";
inline constexpr const char* kJobWorkersSingleThread = "single";

enum class ProgramMode { kRun, kWriteDemoContent, kHelp };

struct ProgramOptions {
    ProgramMode mode = ProgramMode::kRun;
    CoreString folder = kDefaultContentFolder;
    int32_t frameCount = kFrameLoopDefaultFrames;
};

// False, with what was not understood in error, for an unknown option, a second folder, a frame
// count that is not a whole number from 0 to 2^31 - 1, or a write without exactly one folder.
bool ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, CoreString& error);

void PrintProgramUsage();

// The job queue's settings from the value of LODESTAR_JOB_WORKERS (null when unset). False, with
// the default settings, for anything but an empty value, "single" or a whole number.
bool ParseJobWorkerSetting(const char* text, JobQueueSettings& settings);
