#pragma once
// The running instance's window in the single-instance tests, in the test program and in its
// helper: it answers a guard's probe and records the command line forwarded to it.

#include <string>

#include "platform/windows/single_instance_guard.h"

class InstanceWindow {
public:
    // What the window procedure answers to a forwarded command line.
    static constexpr LRESULT kForwardAnswer = 7;

    // A null guard gives a window that never echoes a probe.
    InstanceWindow(const SingleInstanceGuard* answering, int showCommand);
    ~InstanceWindow();
    InstanceWindow(const InstanceWindow&) = delete;
    InstanceWindow& operator=(const InstanceWindow&) = delete;

    HWND window() const { return window_; }
    bool arrived() const { return arrived_; }
    // The forwarded bytes as the copy-data record counted them, its data id, and whether the
    // window was still minimised when they came.
    const std::string& received() const { return received_; }
    ULONG_PTR receivedId() const { return receivedId_; }
    bool receivedWhileMinimised() const { return receivedWhileMinimised_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    const SingleInstanceGuard* answering_;
    HWND window_ = nullptr;
    bool arrived_ = false;
    std::string received_;
    ULONG_PTR receivedId_ = static_cast<ULONG_PTR>(-1);
    bool receivedWhileMinimised_ = false;
};
