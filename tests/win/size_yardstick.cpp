// The smallest program that shows Qelvo's dialog: the yardstick that the
// size check holds the real program against.
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>

#include "resource.h"

namespace {

INT_PTR CALLBACK EndOnClose(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_CLOSE) return FALSE;
    EndDialog(dialog, 0);
    return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    InitCommonControls();
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr, EndOnClose, 0);
    return 0;
}
