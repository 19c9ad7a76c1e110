/*
 * Builds child-dialog pages for a tab control and switches between them as the selected tab
 * changes. CreateTabbedDialog must run first: it fills the state, stores it in the control's user
 * data and in gCurrent, then creates and places the pages. HandleNotify makes the notifying
 * control's state current before ShowSelectedPage swaps the visible page. PageProc, PageCall and
 * GetPage work on gCurrent, while PlacePage reads the state from the control.
 */
#include "platform/windows/tabbed_dialog.h"

#include <commctrl.h>

#include "core/memory/memory_system.h"

namespace {

TabbedDialog* gCurrent = nullptr;

constexpr const wchar_t* kThemeLibraryName = L"uxtheme.dll";
constexpr const char* kThemeTextureEntryName = "EnableThemeDialogTexture";
constexpr DWORD kThemeTabTexture = 6;

using EnableThemeDialogTextureFunction = HRESULT(WINAPI*)(HWND, DWORD);

} // namespace

TabbedDialog* CreateTabbedDialog(TabbedDialog* state, HWND tabControl, const wchar_t* const* labels,
                                 const wchar_t* const* templates, int startPage, DLGPROC pageProc) {
    // Set before any page is created, because CreateDialogParamW already sends messages to
    // PageProc, which finds the caller's procedure through gCurrent.
    gCurrent = state;
    SetWindowLongPtrW(tabControl, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->tabControl = tabControl;
    state->labels = labels;
    state->templates = templates;
    state->pageProc = pageProc;
    state->pageCount = 0;
    // The null entry in templates sets the count; labels is not checked and needs at least as many
    // entries.
    while (templates && templates[state->pageCount])
        ++state->pageCount;
    state->pages = nullptr;
    if (state->pageCount > 0) {
        state->pages = static_cast<HWND*>(
            MemorySystem::AllocateZeroed(static_cast<uint32_t>(state->pageCount), sizeof(HWND), 4,
                                         kMemCategoryGlobalNew, 0, __FILE__, __LINE__));
    }
    // A failed allocation ends as a dialog with no pages, so the loop below never indexes a null
    // array.
    if (!state->pages)
        state->pageCount = 0;

    // Theming is optional: without the library or its entry the pages are still made, just without
    // the tab texture.
    HMODULE theme = LoadLibraryW(kThemeLibraryName);
    EnableThemeDialogTextureFunction enableTexture = nullptr;
    if (theme) {
        enableTexture = reinterpret_cast<EnableThemeDialogTextureFunction>(
            reinterpret_cast<void*>(GetProcAddress(theme, kThemeTextureEntryName)));
    }

    HWND parent = GetParent(tabControl);
    for (int j = 0; j < state->pageCount; ++j) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.iImage = -1;
        item.pszText = const_cast<wchar_t*>(labels[j]);
        SendMessageW(tabControl, TCM_INSERTITEMW, static_cast<WPARAM>(j), reinterpret_cast<LPARAM>(&item));
        state->pages[j] =
            CreateDialogParamW(GetModuleHandleW(nullptr), templates[j], parent, TabbedDialog::PageProc, 0);
        if (enableTexture && state->pages[j])
            enableTexture(state->pages[j], kThemeTabTexture);
        TabbedDialog::PlacePage(tabControl, j);
    }

    // An out-of-range start page shows nothing and leaves currentPage null, yet currentIndex keeps
    // the number as given.
    const bool validStart = startPage >= 0 && startPage < state->pageCount;
    SendMessageW(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(startPage), 0);
    if (validStart && state->pages[startPage])
        ShowWindow(state->pages[startPage], SW_SHOW);
    if (theme)
        FreeLibrary(theme);
    state->currentIndex = startPage;
    state->currentPage = validStart ? state->pages[startPage] : nullptr;
    return state;
}

// Turns the tab control's rectangle into the area left for a page. The origin is in the parent's
// client coordinates, since the pages are children of that parent and siblings of the control. For
// a 400 by 300 control with tabs 20 high along the top, the origin moves by 4 and 26 and the area
// becomes 388 by 264.
void TabbedDialog::ComputePageArea(TabbedDialogArea& area, HWND tabControl) {
    RECT rect = {};
    GetWindowRect(tabControl, &rect);
    POINT topLeft = {rect.left, rect.top};
    POINT bottomRight = {rect.right, rect.bottom};
    ScreenToClient(GetParent(tabControl), &topLeft);
    ScreenToClient(tabControl, &bottomRight);
    RECT itemRect = {};
    SendMessageW(tabControl, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&itemRect));
    const int itemWidth = itemRect.right - itemRect.left;
    const int itemHeight = itemRect.bottom - itemRect.top;
    area.x = topLeft.x;
    area.y = topLeft.y;
    area.width = bottomRight.x;
    area.height = bottomRight.y;
    const LONG style = GetWindowLongW(tabControl, GWL_STYLE);
    const bool bottom = (style & TCS_BOTTOM) != 0;
    const bool vertical = (style & TCS_VERTICAL) != 0;
    if (!vertical) {
        area.x += 4;
        area.y += bottom ? 6 : itemHeight + 6;
        area.width -= 12;
        area.height -= itemHeight + 16;
    } else {
        // With vertical tabs the same style bit means tabs on the right (TCS_RIGHT equals
        // TCS_BOTTOM), so x then has no tab width to skip.
        area.x += bottom ? 4 : itemWidth + 4;
        area.y += 6;
        area.width -= itemWidth + 12;
        area.height -= 12;
    }
}

void TabbedDialog::PlacePage(HWND tabControl, int pageIndex) {
    const TabbedDialog* state = reinterpret_cast<TabbedDialog*>(GetWindowLongPtrW(tabControl, GWLP_USERDATA));
    if (!state || pageIndex < 0 || pageIndex >= state->pageCount || !state->pages[pageIndex])
        return;
    HWND page = state->pages[pageIndex];
    RECT client = {};
    GetClientRect(page, &client);
    RECT frame = {};
    GetWindowRect(page, &frame);
    TabbedDialogArea area;
    ComputePageArea(area, tabControl);
    // Centres a smaller page: a client width of 300 in an area of 388 moves x by 44. A larger page
    // stays at the area's corner.
    int x = area.x;
    int y = area.y;
    if (client.right < area.width)
        x += (area.width - client.right) / 2;
    if (client.bottom < area.height)
        y += (area.height - client.bottom) / 2;
    // The page's own frame size is handed back, so it keeps its size.
    SetWindowPos(page, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top, 0);
}

INT_PTR CALLBACK TabbedDialog::PageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG)
        return DefWindowProcW(page, message, wparam, lparam);
    if (gCurrent && gCurrent->pageProc)
        return gCurrent->pageProc(page, message, wparam, lparam);
    return 0;
}

LRESULT TabbedDialog::HandleNotify(const NMHDR* header) {
    TabbedDialog* state = reinterpret_cast<TabbedDialog*>(GetWindowLongPtrW(header->hwndFrom, GWLP_USERDATA));
    if (state)
        gCurrent = state;
    if (header->code == static_cast<UINT>(TCN_SELCHANGE) && gCurrent)
        return ShowSelectedPage();
    return 0;
}

int TabbedDialog::ShowSelectedPage() {
    TabbedDialog* state = gCurrent;
    // With no tab selected the index is -1, GetPage answers null and the old page is just hidden.
    const int index = static_cast<int>(SendMessageW(state->tabControl, TCM_GETCURSEL, 0, 0));
    if (state->currentPage)
        ShowWindow(state->currentPage, SW_HIDE);
    HWND page = GetPage(index);
    if (page)
        ShowWindow(page, SW_SHOWNORMAL);
    state->currentIndex = index;
    state->currentPage = page;
    return 1;
}

void TabbedDialog::DestroyPages(TabbedDialog* state) {
    if (!state)
        return;
    for (int j = 0; j < state->pageCount; ++j) {
        if (state->pages[j])
            DestroyWindow(state->pages[j]);
    }
    // The category matches the allocation in CreateTabbedDialog. The state itself is not freed
    // here; that is left to the caller.
    MemorySystem::Deallocate(state->pages, kMemCategoryGlobalNew);
    state->pages = nullptr;
    state->pageCount = 0;
    state->currentPage = nullptr;
    if (gCurrent == state)
        gCurrent = nullptr;
}

// EnableWindow answers whether the page was disabled before, so FALSE means either already enabled
// or no such page.
BOOL TabbedDialog::PageCall(int pageIndex, int value) {
    HWND page = GetPage(pageIndex);
    return page ? EnableWindow(page, value) : FALSE;
}

HWND TabbedDialog::GetPage(int pageIndex) {
    if (!gCurrent || pageIndex < 0 || pageIndex >= gCurrent->pageCount)
        return nullptr;
    return gCurrent->pages[pageIndex];
}
