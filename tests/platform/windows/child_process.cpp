/*
 * Runs a child process by waiting for it in short slices, so that a callback gets its turn and a
 * timeout can end the child, and builds the wide path of the helper program from the test
 * executable's folder.
 */
#include "tests/platform/windows/child_process.h"

#include <vector>

#include "platform/windows/utf_conversion.h"
#include "tests/platform/windows/test_folder.h"

ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMilliseconds,
                     const std::function<void(DWORD processId)>& poll) {
    ChildResult result;
    // CreateProcessW may write into its command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return result;
    result.started = true;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD wait = WaitForSingleObject(info.hProcess, 50);
        if (wait == WAIT_OBJECT_0) {
            result.finished = true;
            break;
        }
        // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        if (GetTickCount() - start > timeoutMilliseconds) {
            // Termination is asynchronous; the wait lets it complete before the exit code is read.
            // The finished flag stays false.
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 5000);
            break;
        }
        if (poll)
            poll(info.dwProcessId);
    }
    GetExitCodeProcess(info.hProcess, &result.exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return result;
}

std::wstring Wide(const std::string& utf8) {
    CoreWideString wide;
    Utf8ToWideString(utf8.data(), static_cast<int>(utf8.size()), wide);
    return std::wstring(wide.data(), wide.size());
}

std::wstring HelperPath() {
    const CoreString folder = TestExecutableFolder();
    std::wstring path = Wide(std::string(folder.data(), folder.size()) + "/platform_windows_test_helper.exe");
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}
