// The audit window and the state it shares with the program entry.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The program's own module, whose resources hold the dialog, the icon and
// the shortcuts; set by the entry before the window exists.
extern HINSTANCE appInstance;

// Creates the window (modeless) and starts auditing the files given, if any.
HWND CreateAuditWindow(const std::vector<std::wstring>& files);

// The window's keyboard shortcuts (Ctrl+C, Ctrl+O): true when the message
// was one of them and has been handled.
bool TranslateShortcut(MSG& message);
