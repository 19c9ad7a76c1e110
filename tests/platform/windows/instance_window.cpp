/*
 * Creates a real window whose procedure first lets the guard answer its probe, then records a
 * forwarded WM_COPYDATA. The thread that created the object must pump messages for other
 * processes' sends to arrive.
 */
#include "tests/platform/windows/instance_window.h"

InstanceWindow::InstanceWindow(const SingleInstanceGuard* answering, int showCommand)
    : answering_(answering) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LodestarInstanceTestWindow";
    RegisterClassW(&windowClass);
    window_ = CreateWindowW(windowClass.lpszClassName, L"instance", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                            nullptr, nullptr, windowClass.hInstance, nullptr);
    // Messages sent during creation arrive before this pointer is set; the procedure then sees
    // null and uses default handling.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, showCommand);
}

InstanceWindow::~InstanceWindow() {
    DestroyWindow(window_);
}

LRESULT CALLBACK InstanceWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<InstanceWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->answering_) {
        // A zero answer means the message was no probe and falls through.
        if (const LRESULT answer = self->answering_->AnswerQuery(message, wparam, lparam))
            return answer;
    }
    if (self && message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // Copied by count because the sender's data is valid only during this call.
        self->received_.assign(static_cast<const char*>(data->lpData), data->cbData);
        self->receivedId_ = data->dwData;
        self->receivedWhileMinimised_ = IsIconic(window) != FALSE;
        self->arrived_ = true;
        return kForwardAnswer;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
