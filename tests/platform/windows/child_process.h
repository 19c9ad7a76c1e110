#pragma once
// Starting a helper executable with a wide command line (so non-ASCII arguments arrive intact)
// and waiting for it.

#include <functional>
#include <string>

#include "platform/windows/windows_config.h"

struct ChildResult {
    bool started = false;
    bool finished = false; // false: killed after the timeout
    DWORD exitCode = 0;
};

// Runs the command line; while the child runs, poll (when given) is called every 50 ms with the
// child's process id.
ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMilliseconds,
                     const std::function<void(DWORD processId)>& poll = nullptr);

// The wide form of a UTF-8 text.
std::wstring Wide(const std::string& utf8);
// The helper executable next to the test executable.
std::wstring HelperPath();
