/*
 * Drives the fatal-error path from outside, in a helper process, because that path ends the
 * process it runs in. RunChild starts the helper and hands its process id to a callback, which
 * looks for the dialog, reads its controls through window messages and presses OK. The results are
 * kept in locals and checked after the child has ended. The centring function and the unattended
 * flag are tested directly in this process.
 */
#include <gtest/gtest.h>

#include "platform/windows/fatal_error_dialog.h"
#include "platform/windows/platform_resource_ids.h"
#include "tests/platform/windows/child_process.h"

namespace {

constexpr const wchar_t* kDialogTitle = L"Lodestar - fatal error";

// The fatal-error dialog of the given process, or null.
HWND FindDialogOf(DWORD processId) {
    // Each hit is passed back as the starting point of the next search, so the loop walks all
    // top-level dialogs with this title. The owner check is needed because another process may
    // show the same title.
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", kDialogTitle)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return window;
    }
    return nullptr;
}

std::wstring ControlText(HWND dialog, int id) {
    // The buffer starts zeroed, so a timeout or a missing control gives an empty string. The
    // timeout keeps a hung child from blocking the test for good; 512 counts the terminator, so at
    // most 511 characters arrive.
    HWND control = GetDlgItem(dialog, id);
    wchar_t text[512] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &result);
    return text;
}

TEST(FatalErrorDialog, UnattendedModeExitsAtOnceWithoutAWindow) {
    // Latches: once a window has been seen, later callbacks cannot reset it.
    bool sawWindow = false;
    const ChildResult result =
        RunChild(L"\"" + HelperPath() + L"\" fatal unattended \"it broke\"", 30000,
                 [&](DWORD processId) { sawWindow = sawWindow || FindDialogOf(processId) != nullptr; });
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.finished);
    // None of the helper's own return statements gives 1, so this code comes from the fatal-error
    // path.
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_FALSE(sawWindow);
}

TEST(FatalErrorDialog, AttendedModeShowsBothTextsAndExitsOnce) {
    std::wstring message;
    std::wstring collected;
    bool iconSet = false;
    bool closed = false;
    RECT rect = {};
    const ChildResult result = RunChild(
        L"\"" + HelperPath() + L"\" fatal attended \"disk \u00FC full\"", 30000, [&](DWORD processId) {
            // The callback can run again after OK was posted; reading then could replace the
            // captured texts with empty ones from a vanishing dialog.
            if (closed)
                return;
            HWND dialog = FindDialogOf(processId);
            // Not there or not yet visible: leave everything unset and let a later callback try
            // again.
            if (!dialog || !IsWindowVisible(dialog))
                return;
            message = ControlText(dialog, LODESTAR_IDC_FATAL_MESSAGE);
            collected = ControlText(dialog, LODESTAR_IDC_FATAL_LOG_TEXT);
            DWORD_PTR icon = 0;
            SendMessageTimeoutW(GetDlgItem(dialog, LODESTAR_IDC_FATAL_ICON), STM_GETICON, 0, 0,
                                SMTO_ABORTIFHUNG, 5000, &icon);
            iconSet = icon != 0;
            // Taken before OK is posted, since the window may be gone right afterwards.
            GetWindowRect(dialog, &rect);
            // Posted rather than sent, so the callback does not wait for the handler that closes
            // the dialog.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            closed = true;
        });
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(closed) << "the dialog never appeared";
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1u);
    // The message reaches the dialog as narrow text, so only its ASCII part is compared exactly.
    EXPECT_EQ(message.substr(0, 5), L"disk ");
    EXPECT_EQ(message.substr(message.size() - 5), L" full");
    // These are the helper's two log lines, joined by CR LF with no break at the end; the UTF-8
    // bytes C3 A9 have become one character.
    EXPECT_EQ(collected, L"first line 1\r\nsecond line \u00E9");
    EXPECT_TRUE(iconSet);

    // Centred on the desktop.
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    EXPECT_EQ(rect.left, desktop.left + (desktop.right - desktop.left - width) / 2);
    EXPECT_EQ(rect.top, desktop.top + (desktop.bottom - desktop.top - height) / 2);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

TEST(FatalErrorDialog, CenterWindowOnOwnerCentresAChildOnItsParent) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LodestarCentreTest";
    RegisterClassW(&windowClass);
    // A popup without a border has the same window and client area, so centring in either gives
    // the same place.
    HWND owner = CreateWindowExW(0, windowClass.lpszClassName, L"owner", WS_POPUP, 100, 50, 301, 201, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(owner, nullptr);
    HWND child = CreateWindowExW(0, windowClass.lpszClassName, L"child", WS_CHILD, 0, 0, 100, 60, owner,
                                 nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(child, nullptr);
    CenterWindowOnOwner(child);
    RECT rect;
    GetWindowRect(child, &rect);
    RECT ownerRect;
    // GetWindowRect reports screen coordinates for a child too, so the owner's corner is added:
    // 100 + 201 / 2 = 200 across and 50 + 141 / 2 = 120 down.
    GetWindowRect(owner, &ownerRect);
    // Odd differences: the halves are rounded toward zero.
    EXPECT_EQ(rect.left, ownerRect.left + (301 - 100) / 2);
    EXPECT_EQ(rect.top, ownerRect.top + (201 - 60) / 2);
    EXPECT_EQ(rect.right - rect.left, 100) << "the size is kept";
    // Destroying the owner destroys the child as well; the class can be unregistered only when no
    // window uses it.
    DestroyWindow(owner);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

TEST(FatalErrorDialog, UnattendedFlag) {
    SetUnattendedMode(true);
    EXPECT_TRUE(IsUnattendedMode());
    // Ends with the mode off, so later tests in this process do not inherit it.
    SetUnattendedMode(false);
    EXPECT_FALSE(IsUnattendedMode());
}

} // namespace
