/*
 * Ends the process with exit code 1, after a modal dialog unless the unattended flag is set.
 * ShowFatalError leaves the message in a file-level pointer, and FatalErrorDialogProc picks it up
 * while the dialog is being initialised, next to the log text collected by LogPrintf. The flag is
 * read once, at the start of ShowFatalError, so SetUnattendedMode has to run before the error
 * occurs.
 */
#include "platform/windows/fatal_error_dialog.h"

#include <cstdlib>

#include "platform/windows/log_lines.h"
#include "platform/windows/platform_resource_ids.h"
#include "platform/windows/utf_conversion.h"

namespace {

unsigned char gUnattended = 0;
const char* gFatalMessage = nullptr;

} // namespace

void SetUnattendedMode(bool unattended) {
    gUnattended = unattended ? 1 : 0;
}

bool IsUnattendedMode() {
    return gUnattended != 0;
}

void ShowFatalError(const char* message) {
    if (IsUnattendedMode())
        exit(1);
    // The pointer is borrowed, not copied. That is enough because DialogBoxParamW returns only
    // when the dialog has ended, and exit follows directly.
    gFatalMessage = message;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(LODESTAR_IDD_FATAL_ERROR), nullptr,
                    FatalErrorDialogProc, 0);
    exit(1);
}

INT_PTR CALLBACK FatalErrorDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        CenterWindowOnOwner(dialog);
        // A null instance makes LoadIconW take one of the system's own shared icons, which must
        // not be destroyed afterwards.
        HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32513));
        SendDlgItemMessageW(dialog, LODESTAR_IDC_FATAL_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        SetDlgItemTextA(dialog, LODESTAR_IDC_FATAL_MESSAGE, gFatalMessage ? gFatalMessage : "");
        const CoreString& collected = GetCollectedErrorText();
        CoreWideString wide;
        // The collected text is UTF-8, so it is widened before it goes to the control.
        Utf8ToWideString(collected.data(), static_cast<int>(collected.size()), wide);
        SetDlgItemTextW(dialog, LODESTAR_IDC_FATAL_LOG_TEXT, wide.c_str());
        // A nonzero answer lets the system put the keyboard focus on the first control.
        return 1;
    }
    case WM_COMMAND: {
        const WORD id = LOWORD(wparam);
        // Esc and the close box arrive as IDCANCEL, so they end the dialog just as OK does.
        if (id == IDOK || id == IDCANCEL) {
            EndDialog(dialog, id);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

void CenterWindowOnOwner(HWND window) {
    HWND owner = GetParent(window);
    if (!owner)
        owner = GetDesktopWindow();
    RECT ownerRect;
    RECT windowRect;
    if (!GetWindowRect(owner, &ownerRect) || !GetWindowRect(window, &windowRect))
        return;
    // For an owner from 100 to 900 and a window 1000 wide, the left edge is 100 + (800 - 1000) / 2
    // = 0, so a window larger than its owner overhangs equally on both sides.
    const int ownerWidth = ownerRect.right - ownerRect.left;
    const int ownerHeight = ownerRect.bottom - ownerRect.top;
    const int width = windowRect.right - windowRect.left;
    const int height = windowRect.bottom - windowRect.top;
    // Integer division rounds toward zero, as the halves must.
    POINT topLeft = {ownerRect.left + (ownerWidth - width) / 2, ownerRect.top + (ownerHeight - height) / 2};
    // A child window is placed in its parent's client terms, not the screen's.
    if ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && GetParent(window))
        ScreenToClient(GetParent(window), &topLeft);
    // SWP_NOSIZE makes the call ignore the two zero sizes.
    SetWindowPos(window, nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE);
}
