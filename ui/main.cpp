// Program entry: floating-point mode, common controls, the modal dialog,
// then the end of the process.
#include <float.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>

#include "main_dialog.h"
#include "resource.h"

// Uses none of its arguments: the program takes no command line, and the
// module handle comes from GetModuleHandleA below.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Defaults first (every exception masked), then the working mode for the
    // whole run. x86-64 has no precision control, only the rounding mode.
    _fpreset();
#if defined(_M_IX86) || defined(__i386__)
    _controlfp(_PC_64 | _RC_NEAR, _MCW_PC | _MCW_RC);
#else
    _controlfp(_RC_NEAR, _MCW_RC);
#endif
    InitCommonControls();  // registers msctls_trackbar32 before the template needs it
    appInstance = GetModuleHandleA(nullptr);
    DialogBoxParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    // The process ends here, with exit code 0 whatever the dialog did. Unlike
    // a return from WinMain, this skips the C runtime's exit handlers, which
    // have nothing to release: the system frees what the dialog left.
    ExitProcess(0);
}
