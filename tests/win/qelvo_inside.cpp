// Loaded into a running Qelvo by the probe, to read what only the dialog's
// own process can see. Each export runs as a remote thread and answers with
// its exit code.
#include <windows.h>

namespace {
constexpr DWORD failed = 0xFFFFFFFFu;
}

// 8 when the auto-copy item shows its check mark, 0 when not.
extern "C" __declspec(dllexport) DWORD WINAPI MenuCheckState(LPVOID dialog) {
    HMENU menu = GetMenu(static_cast<HWND>(dialog));
    if (!menu) return failed;
    const UINT state = GetMenuState(menu, 10002, MF_BYCOMMAND);
    return state == static_cast<UINT>(-1) ? failed : (state & MF_CHECKED);
}

// Bit 0: a small icon is set; bit 1: a big one; bit 2: both are the same
// handle; bit 3: it is the program's icon group 100.
extern "C" __declspec(dllexport) DWORD WINAPI IconState(LPVOID dialog) {
    auto window = static_cast<HWND>(dialog);
    auto small = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0));
    auto big = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0));
    HICON own = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100));
    return (small ? 1u : 0u) | (big ? 2u : 0u) | (small && small == big ? 4u : 0u) | (own && big == own ? 8u : 0u);
}

// Creates ten pens and keeps them: shows that the probe's count of GDI
// objects sees what this process creates.
extern "C" __declspec(dllexport) DWORD WINAPI CreateTenPens(LPVOID) {
    DWORD created = 0;
    for (int i = 0; i < 10; ++i)
        if (CreatePen(PS_SOLID, 1, RGB(255, 0, 0))) ++created;
    return created;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
