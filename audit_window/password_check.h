// One password checked without an export: typed or pasted into the window's
// masked field, judged at once, and never kept.
#pragma once

#include <windows.h>

#include <string>

// The most a field takes, in UTF-16 units: far more than any password a
// person types or a generator makes, and a bound on what the field and its
// undo memory ever hold, which the wipe overwrites.
constexpr int CheckedPasswordUnits = 256;

// Makes the field ready before any password comes in: it takes at most
// CheckedPasswordUnits, and its text and undo memory are grown to that
// once, so that they are never moved (which would leave a copy of what they
// held behind) and the wipe overwrites them in place.
void PrepareField(HWND field);

// Judges the password in the field as qelvo-cli judges one typed at a
// terminal, and wipes it: from the field, from the field's undo memory, and
// from this program's memory (secret pages, and the stack below). Returns
// the answer in the same words, a line each, but for what was not judged,
// which the window shows beside; or an empty text when the field was empty.
std::string CheckFieldPassword(HWND field);
