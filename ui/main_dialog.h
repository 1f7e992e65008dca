// The main dialog and the state it shares with the program entry.
#pragma once

#include <windows.h>

// The program's own module, whose resources hold the icon and the menu.
// The dialog manager hands MainDialogProc no module handle, and the program
// keeps its state in process-wide variables: so the entry sets this once,
// before the dialog exists, and the dialog procedure reads it.
extern HINSTANCE appInstance;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
