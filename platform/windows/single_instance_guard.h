#pragma once
// Lets a second start of the application find the first one on the same desktop, bring its window
// forward and hand it the command line instead of running twice.
//
//     SingleInstanceGuard guard("name");            // start code, main thread
//     if (guard.Acquire() && guard.FindOtherInstance()) {
//         guard.ForwardCommandLine(commandLine);
//         return;                                   // the first instance carries on
//     }
//     ... the running instance's window procedure returns guard.AnswerQuery(...) when non-zero
//
// A named mutex (named after the instance and the thread's desktop, so separate desktops never
// meet) tells that another instance exists; a registered message finds its window: the running
// instance echoes the message id. Any window can echo it and any process can receive the command
// line, so only a window whose process runs this same executable is taken. A hung window is given
// 200 ms and skipped. Main thread only; the mutex stays held for the life of the process.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "platform/windows/windows_config.h"

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const char* name);
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another instance holds the mutex already (an access-denied mutex counts as held).
    bool Acquire();
    // After a true Acquire: true when a window of the other instance answered the probe.
    bool FindOtherInstance();
    // Restores and raises the found window and sends it the text (its terminator included) as
    // WM_COPYDATA; answers the send's result, 0 when there is no window of this executable.
    LRESULT ForwardCommandLine(const char* text);
    // For the running instance's window procedure: the message id for the probe message, else 0.
    LRESULT AnswerQuery(UINT message, WPARAM wparam, LPARAM lparam) const;
    // Window-enumeration callback; guard is the SingleInstanceGuard. FALSE stops the enumeration.
    static BOOL CALLBACK ProbeWindow(HWND window, LPARAM guard);

    UINT messageId() const { return messageId_; }
    HWND foundWindow() const { return foundWindow_; }

private:
    CoreString name_;
    CoreString mutexName_;
    HANDLE mutex_ = nullptr;
    UINT messageId_ = 0;
    bool anotherInstance_ = false;
    HWND foundWindow_ = nullptr;
};
