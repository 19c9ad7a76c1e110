#pragma once
// Dialogs whose pages are child dialogs switched by a tab control. One tabbed dialog is current
// at a time, which suits modal use; the state also sits in the tab control's user data.

#include "platform/windows/windows_config.h"

struct TabbedDialogArea {
    int x;
    int y;
    int width;
    int height;
};

struct TabbedDialog {
    HWND tabControl;
    HWND currentPage;
    int currentIndex;
    HWND* pages;
    const wchar_t* const* labels;
    const wchar_t* const* templates; // ends with a null entry
    int pageCount;
    DLGPROC pageProc;

    static void ComputePageArea(TabbedDialogArea& area, HWND tabControl);
    static void PlacePage(HWND tabControl, int pageIndex);
    static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT HandleNotify(const NMHDR* header);
    static int ShowSelectedPage();
    static void DestroyPages(TabbedDialog* state);
    static BOOL PageCall(int pageIndex, int value);
    static HWND GetPage(int pageIndex);
};

// Fills state, inserts one tab and one page per template and shows the start page.
TabbedDialog* CreateTabbedDialog(TabbedDialog* state, HWND tabControl, const wchar_t* const* labels,
                                 const wchar_t* const* templates, int startPage, DLGPROC pageProc);
