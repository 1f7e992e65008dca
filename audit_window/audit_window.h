// The audit window and the state it shares with the program entry.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The program's own module, whose resources hold the dialog, the icon and
// the shortcuts; set by the entry before the window exists.
extern HINSTANCE appInstance;

// Creates the window (modeless); it shows the audit that runs, if one does
// (started with no window to tell: StartAudit).
HWND CreateAuditWindow();

// The window's keyboard shortcuts (Ctrl+C, Ctrl+O): true when the message
// was one of them and has been handled.
bool TranslateShortcut(MSG& message);
