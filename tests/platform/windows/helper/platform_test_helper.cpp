// Helper process of the platform tests, for what must happen in a process of its own:
//   fatal attended|unattended <message>   two log lines, then the fatal-error path
//   bind <library> <output file> [...]    binds the run time and writes the arguments it received,
//                                         one per line, into the output file
//   serve <name> <output file> [minimised|hung]
//                                         the running instance: holds the guard, shows a window
//                                         answering its probe (never pumping messages when hung),
//                                         writes <output file>.ready, then writes whether the
//                                         window was minimised and the command-line bytes received
//   forward <name> <text> <output file>   the second start: writes whether it found the running
//                                         instance, how long the search took and the send's result

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/fatal_error_dialog.h"
#include "platform/windows/file_access.h"
#include "platform/windows/log_lines.h"
#include "platform/windows/script_runtime_binder.h"
#include "platform/windows/single_instance_guard.h"
#include "platform/windows/utf_conversion.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "tests/platform/windows/instance_window.h"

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

int RunServe() {
    const CoreString name = Argument(2);
    const CoreString output = Argument(3);
    const CoreString style = Argument(4);
    SingleInstanceGuard guard(name.c_str());
    if (guard.Acquire())
        return 2;
    const InstanceWindow window(&guard, style == "minimised" ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    if (window.window() == nullptr)
        return 3;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    const CoreString ready = output + ".ready";
    if (!WriteWholeFile("", 0, ready.c_str()))
        return 4;
    if (style == "hung") {
        Sleep(3000);
        return 0;
    }
    const DWORD start = GetTickCount();
    while (!window.arrived() && GetTickCount() - start < 20000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    if (!window.arrived())
        return 5;
    const std::string lines =
        std::string(window.receivedWhileMinimised() ? "minimised\n" : "restored\n") + window.received();
    return WriteWholeFile(lines.data(), static_cast<uint32_t>(lines.size()), output.c_str()) ? 0 : 6;
}

int RunForward() {
    const CoreString name = Argument(2);
    const CoreString text = Argument(3);
    const CoreString output = Argument(4);
    SingleInstanceGuard guard(name.c_str());
    if (!guard.Acquire())
        return 2;
    const DWORD start = GetTickCount();
    const bool found = guard.FindOtherInstance();
    const DWORD elapsed = GetTickCount() - start;
    const LRESULT result = found ? guard.ForwardCommandLine(text.c_str()) : 0;
    char lines[96];
    const int length = std::snprintf(lines, sizeof lines, "%d %lu %ld\n", found ? 1 : 0,
                                     static_cast<unsigned long>(elapsed), static_cast<long>(result));
    return WriteWholeFile(lines, static_cast<uint32_t>(length), output.c_str()) ? 0 : 3;
}

} // namespace

int main() {
    const CoreString mode = Argument(1);
    if (mode == "fatal")
        return RunFatal();
    if (mode == "bind")
        return RunBind();
    if (mode == "serve")
        return RunServe();
    if (mode == "forward")
        return RunForward();
    return 10;
}
