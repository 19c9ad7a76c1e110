/*
 * Connects the program to the Windows platform code: the clock and the unbinding are passed
 * straight on, while binding first works out where the library lies. The description is filled on
 * success and on failure alike, with the library path or the reason.
 */
#include "app/program_platform.h"

#include "platform/windows/file_paths.h"
#include "platform/windows/script_runtime_binder.h"
#include "platform/windows/seconds_since_start.h"
#include "services/log/log_service.h"

namespace {
constexpr const char* kScriptRuntimeLibraryFileName = "lodestar_script_runtime.dll";
} // namespace

double ProgramSecondsSinceStart() {
    return GetSecondsSinceStart();
}

bool BindProgramScriptRuntime(CoreString& description) {
    const CoreString executable = GetExecutablePath();
    const size_t slash = executable.rfind('/');
    // The slash is kept with the folder: "C:/game/lodestar.exe" gives
    // "C:/game/lodestar_script_runtime.dll". Without a slash the bare file name is used.
    const CoreString library = (slash == CoreString::npos ? CoreString() : executable.substr(0, slash + 1)) +
                               kScriptRuntimeLibraryFileName;
    if (!BindScriptRuntime(0, CoreString(), library, 0, 0)) {
        description = FormatToString("%s could not be bound", library.c_str()).c_str();
        LogMessage("The script run time is not bound: the program goes on without scripts", 0, __FILE__,
                   __LINE__, kLogModeWarning, 0, 0);
        return false;
    }
    description = library;
    return true;
}

void UnbindProgramScriptRuntime() {
    UnbindScriptRuntime();
}
