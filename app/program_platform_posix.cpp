/*
 * Takes the seconds from the standard steady clock and reports that there is no script run time.
 */
#include "app/program_platform.h"

#include <chrono>

double ProgramSecondsSinceStart() {
    using Clock = std::chrono::steady_clock;
    // Set once, by the first call, so later calls measure from that moment.
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool BindProgramScriptRuntime(CoreString& description) {
    description = "this build loads no script run-time library";
    return false;
}

void UnbindProgramScriptRuntime() {}
