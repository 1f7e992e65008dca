// Loaded into a running Qelvo for the probe's hook, to read what only the
// dialog's own process can see. The probe names an export in a message to
// the dialog; the hook runs it with the dialog's handle and leaves its result
// in a property of the dialog (see RunInside in qelvo_probe.cpp).
#include <windows.h>

#include <cstdint>

#include "resource.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
constexpr DWORD failed = 0xFFFFFFFFu;
}

extern "C" __declspec(dllexport) LRESULT CALLBACK InsideHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == RegisterWindowMessageA("QelvoInside")) {
        char name[64] = {};
        DWORD result = failed;
        if (GlobalGetAtomNameA(static_cast<ATOM>(sent->wParam), name, sizeof name)) {
            auto module = reinterpret_cast<HMODULE>(&__ImageBase);
            auto routine =
                reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(GetProcAddress(module, name)));
            if (routine) result = routine(sent->hwnd);
        }
        SetPropA(sent->hwnd, "QelvoInside", reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(result)));
        SetPropA(sent->hwnd, "QelvoInsideCall", reinterpret_cast<HANDLE>(sent->lParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// 8 when the auto-copy item shows its check mark, 0 when not.
extern "C" __declspec(dllexport) DWORD WINAPI MenuCheckState(LPVOID dialog) {
    HMENU menu = GetMenu(static_cast<HWND>(dialog));
    if (!menu) return failed;
    const UINT state = GetMenuState(menu, IDM_AUTOCOPY, MF_BYCOMMAND);
    return state == static_cast<UINT>(-1) ? failed : (state & MF_CHECKED);
}

// Bit 0: a small icon is set; bit 1: a big one; bit 2: both are the same
// handle; bit 3: it is the program's icon group IDI_MAIN.
extern "C" __declspec(dllexport) DWORD WINAPI IconState(LPVOID dialog) {
    auto window = static_cast<HWND>(dialog);
    auto small = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0));
    auto big = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0));
    HICON own = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAIN));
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

// The x87 control word of the dialog's thread, where the hook runs: the
// floating-point mode that the program's start-up set.
extern "C" __declspec(dllexport) DWORD WINAPI FpuControlWord(LPVOID) {
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

// 1 when a write to a read-only page of this process (its own headers)
// raises an access violation that a handler catches, as on Windows: what
// Wine needs to report a crash of the program for what it is. Under
// qemu-i386 that takes the trap number tools/wine32/trapno_shim.c fills in.
extern "C" __declspec(dllexport) DWORD WINAPI WriteFaultCaught(LPVOID) {
    return IsBadWritePtr(&__ImageBase, 1) ? 1 : 0;
}

// Counts the live entries of this process's GDI handle table, which Wine
// keeps, as Windows does, at PEB->GdiSharedHandleTable (GetGuiResources is a
// stub there); a pen created and never deleted stays in it. A 32-bit process
// in Wine's WoW64 has the table in its 64-bit PEB, which its TEB's
// GdiBatchCount leads to through the 64-bit TEB.
extern "C" __declspec(dllexport) DWORD WINAPI GdiObjectCount(LPVOID) {
#pragma pack(push, 1)
    struct GdiHandleEntry {
        ULONG64 object;
        ULONG owner;
        USHORT unique;
        UCHAR type;
        UCHAR flags;
        ULONG64 userPointer;
    };
#pragma pack(pop)
    static_assert(sizeof(GdiHandleEntry) == 24, "the same entry for both widths");
    constexpr std::size_t tableEntries = 0x10000;
    constexpr std::size_t pebOffsetIn64BitTeb = 0x60, tableOffsetIn64BitPeb = 0xF8;
    const char* teb;  // the TEB's own address: NtCurrentTeb, without its warning under -Warray-bounds
#ifdef _WIN64
    asm("movq %%gs:0x30, %0" : "=r"(teb));
    const char* peb64 = *reinterpret_cast<char* const*>(teb + pebOffsetIn64BitTeb);
#else
    asm("movl %%fs:0x18, %0" : "=r"(teb));
    const std::uintptr_t teb64 = *reinterpret_cast<const ULONG*>(teb + 0xF70);  // GdiBatchCount
    if (!teb64) return failed;
    const auto* peb64 = reinterpret_cast<const char*>(
        static_cast<std::uintptr_t>(*reinterpret_cast<const ULONG64*>(teb64 + pebOffsetIn64BitTeb)));
#endif
    const auto table = static_cast<std::uintptr_t>(*reinterpret_cast<const ULONG64*>(peb64 + tableOffsetIn64BitPeb));
    if (!table) return failed;
    const auto* entries = reinterpret_cast<const GdiHandleEntry*>(table);
    DWORD live = 0;
    for (std::size_t i = 0; i < tableEntries; ++i)
        if (entries[i].type != 0) ++live;
    return live;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
