#pragma once
// The fatal-error dialog: the message and the collected log text, then exit code 1. In
// unattended mode the process ends at once, with no window.

#include "platform/windows/windows_config.h"

void SetUnattendedMode(bool unattended);
bool IsUnattendedMode();

[[noreturn]] void ShowFatalError(const char* message);

INT_PTR CALLBACK FatalErrorDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Centres the window on its parent, or on the desktop when it has none.
void CenterWindowOnOwner(HWND window);
