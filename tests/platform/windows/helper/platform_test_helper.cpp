// Helper process of the platform tests, for what must happen in a process of its own:
//   fatal attended|unattended <message>   two log lines, then the fatal-error path
//   bind <library> <output file> [...]    binds the run time and writes the arguments it received,
//                                         one per line, into the output file

#include <cstring>
#include <string>

#include "platform/windows/fatal_error_dialog.h"
#include "platform/windows/file_access.h"
#include "platform/windows/log_lines.h"
#include "platform/windows/script_runtime_binder.h"
#include "platform/windows/utf_conversion.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

#include <shellapi.h>

namespace {

CoreString Argument(int index) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    CoreString out;
    if (arguments && index < count)
        WideTextToUtf8(arguments[index], out);
    if (arguments)
        LocalFree(arguments);
    return out;
}

int RunFatal() {
    LogPrintf("first line %d", 1);
    LogPrintf("second line \xC3\xA9");
    SetUnattendedMode(Argument(2) == "unattended");
    static CoreString message;
    message = Argument(3);
    ShowFatalError(message.c_str());
}

int RunBind() {
    if (!BindScriptRuntime(0, CoreString("scripts"), Argument(2), 0, 0))
        return 2;
    auto count = ScriptEntry<ScriptArgumentCountEntry>(kScriptSlotArgumentCount);
    auto at = ScriptEntry<ScriptArgumentAtEntry>(kScriptSlotArgumentAt);
    std::string lines;
    for (int i = 0; i < count(); ++i) {
        lines += at(i);
        lines += '\n';
    }
    const CoreString output = Argument(3);
    UnbindScriptRuntime();
    return WriteWholeFile(lines.data(), static_cast<uint32_t>(lines.size()), output.c_str()) ? 0 : 3;
}

} // namespace

int main() {
    const CoreString mode = Argument(1);
    if (mode == "fatal")
        return RunFatal();
    if (mode == "bind")
        return RunBind();
    return 10;
}
