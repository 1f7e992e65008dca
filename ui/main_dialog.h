// The main dialog and the state it shares with the program entry.
#pragma once

#include <windows.h>

// The program's own module, set by the entry before the dialog exists.
extern HINSTANCE appInstance;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
