/*
 * Drives a tabbed dialog on a real tab control inside a parent window that is never shown.
 * CreateTabbedDialog builds the pages from dialog templates and stores the state's address in the
 * control's user data; the static calls that take only a page index come after it. The tests then
 * check where pages are placed, how a tab change swaps them, and which messages reach the caller's
 * procedure. Expected positions are computed from the control's measured tab size, which depends
 * on the system's font.
 */
#include <gtest/gtest.h>

#include "platform/windows/tabbed_dialog.h"

#include <commctrl.h>

namespace {

// Notifications from the tab control get only default handling here, so the tests call
// HandleNotify themselves.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// The page's own visibility; the test's parent window itself stays hidden.
bool Shown(HWND window) {
    // IsWindowVisible would answer false for every page, because it also requires all parent
    // windows to be visible.
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

int gPageMessages = 0;
INT_PTR CALLBACK CallerPageProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER + 7)
        ++gPageMessages;
    // Zero tells the dialog manager that the message was not handled, so its default processing
    // goes on.
    return 0;
}

class TabbedDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
        // The tab control's window class must be registered before a window of it can be created.
        InitCommonControlsEx(&controls);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ParentProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"LodestarTabbedTest";
        RegisterClassW(&windowClass);
        parent_ = CreateWindowExW(0, windowClass.lpszClassName, L"tabs", WS_OVERLAPPEDWINDOW, 10, 10, 640,
                                  480, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(parent_, nullptr);
        tab_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE, 20, 30, 400, 300, parent_,
                               nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(tab_, nullptr);
    }
    void TearDown() override {
        // Destroying the parent also destroys the tab control, and a class can only be
        // unregistered once no window of it is left.
        DestroyWindow(parent_);
        UnregisterClassW(L"LodestarTabbedTest", GetModuleHandleW(nullptr));
    }

    RECT PageRect(HWND page) {
        RECT rect;
        GetWindowRect(page, &rect);
        // Converts both corners from screen to parent coordinates, the system in which the page
        // area is given.
        MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    HWND parent_ = nullptr;
    HWND tab_ = nullptr;
};

TEST_F(TabbedDialogTest, PagesArePlacedInTheAreaAndSwitchedByTheTabs) {
    const wchar_t* labels[] = {L"Small", L"Large"};
    // The null entry ends the list, and so the page count of 2 comes from the templates; labels
    // has no such end mark.
    const wchar_t* templates[] = {MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(202), nullptr};
    TabbedDialog state;
    // The start index is 1, so the second page must be the visible one.
    ASSERT_EQ(CreateTabbedDialog(&state, tab_, labels, templates, 1, CallerPageProc), &state);
    EXPECT_EQ(state.pageCount, 2);
    EXPECT_EQ(SendMessageW(tab_, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(tab_, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(GetWindowLongPtrW(tab_, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&state));
    HWND small = TabbedDialog::GetPage(0);
    HWND large = TabbedDialog::GetPage(1);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(TabbedDialog::GetPage(2), nullptr);
    EXPECT_EQ(state.currentPage, large);
    EXPECT_TRUE(Shown(large));
    EXPECT_FALSE(Shown(small));

    // The area: the tab control at (20, 30), 400 x 300, tabs on top.
    RECT item;
    SendMessageW(tab_, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    const int itemHeight = item.bottom - item.top;
    TabbedDialogArea area;
    // With tabs 20 pixels high, for example, the area would start at (24, 56) and measure 388 x
    // 264.
    TabbedDialog::ComputePageArea(area, tab_);
    EXPECT_EQ(area.x, 20 + 4);
    EXPECT_EQ(area.y, 30 + itemHeight + 6);
    EXPECT_EQ(area.width, 400 - 12);
    EXPECT_EQ(area.height, 300 - itemHeight - 16);

    // Smaller than the area: centred. Larger: at the area's top-left, its size kept.
    RECT smallRect = PageRect(small);
    RECT smallClient;
    GetClientRect(small, &smallClient);
    // Half of the free space goes on each side: a page 100 wide in an area 388 wide starts 144 to
    // the right of the area's edge.
    EXPECT_EQ(smallRect.left, area.x + (area.width - smallClient.right) / 2);
    EXPECT_EQ(smallRect.top, area.y + (area.height - smallClient.bottom) / 2);
    RECT largeRect = PageRect(large);
    EXPECT_EQ(largeRect.left, area.x);
    EXPECT_EQ(largeRect.top, area.y);
    EXPECT_GT(largeRect.right - largeRect.left, area.width);

    // Selecting the first tab and telling the dialog about it switches the pages.
    SendMessageW(tab_, TCM_SETCURSEL, 0, 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE when a program selects a tab, so the notification is
    // built by hand.
    NMHDR header = {tab_, 0, static_cast<UINT>(TCN_SELCHANGE)};
    EXPECT_EQ(TabbedDialog::HandleNotify(&header), 1);
    EXPECT_TRUE(Shown(small));
    EXPECT_FALSE(Shown(large));
    EXPECT_EQ(state.currentIndex, 0);
    header.code = static_cast<UINT>(TCN_SELCHANGING);
    // Zero lets the tab control go ahead with the change.
    EXPECT_EQ(TabbedDialog::HandleNotify(&header), 0);

    // Page messages other than initialisation reach the caller's procedure.
    gPageMessages = 0;
    SendMessageW(small, WM_USER + 7, 0, 0);
    EXPECT_EQ(gPageMessages, 1);

    TabbedDialog::PageCall(1, FALSE);
    EXPECT_FALSE(IsWindowEnabled(large));

    // The pages go while state still exists, since the tab control lives on until TearDown.
    TabbedDialog::DestroyPages(&state);
    EXPECT_FALSE(IsWindow(small));
    EXPECT_FALSE(IsWindow(large));
}

TEST_F(TabbedDialogTest, VerticalTabsShiftTheAreaSideways) {
    // TCS_VERTICAL needs TCS_MULTILINE beside it. Both are set before the item is inserted, so
    // that it is laid out and measured sideways.
    SetWindowLongW(tab_, GWL_STYLE, GetWindowLongW(tab_, GWL_STYLE) | TCS_VERTICAL | TCS_MULTILINE);
    TCITEMW tabItem = {};
    tabItem.mask = TCIF_TEXT;
    tabItem.pszText = const_cast<wchar_t*>(L"Side");
    SendMessageW(tab_, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tabItem));
    RECT item;
    SendMessageW(tab_, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    const int itemWidth = item.right - item.left;
    TabbedDialogArea area;
    TabbedDialog::ComputePageArea(area, tab_);
    // The tab's width now takes the part its height had: tabs 24 wide would give x 48 and width
    // 364, while y and height no longer depend on the tab.
    EXPECT_EQ(area.x, 20 + itemWidth + 4);
    EXPECT_EQ(area.y, 30 + 6);
    EXPECT_EQ(area.width, 400 - itemWidth - 12);
    EXPECT_EQ(area.height, 300 - 12);
}

} // namespace
