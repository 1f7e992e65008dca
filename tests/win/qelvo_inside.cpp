// Loaded into a running Qelvo (the dialog or the audit window) for the
// probe's hook, to read what only the program's own process can see. The
// probe names an export in a message to the dialog; the hook runs it with
// the dialog's handle and leaves its result in a property of the dialog (see
// RunInside in qelvo_probe.cpp); an export may also send texts back.
#include <windows.h>
// after windows.h, whose types they use
#include <commctrl.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resource.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
constexpr DWORD failed = 0xFFFFFFFFu;
}  // namespace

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

// Sends the probe's reply window a text, which the probe answers with.
void Reply(HWND dialog, const std::string& text) {
    auto probe = static_cast<HWND>(GetPropA(dialog, "QelvoProbeReply"));
    COPYDATASTRUCT data{};
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = const_cast<char*>(text.data());
    SendMessageA(probe, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog), reinterpret_cast<LPARAM>(&data));
}

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

// The audit window's list, as it shows it: a line for each row, in order,
// with its group id and each column's text, TAB between fields, sent back
// to the probe. Answers the number of rows.
extern "C" __declspec(dllexport) DWORD WINAPI ListRows(LPVOID dialog) {
    HWND list = FindWindowExA(static_cast<HWND>(dialog), nullptr, "SysListView32", nullptr);
    if (!list) return failed;
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::string text;
    for (int row = 0; row < rows; ++row) {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        text += std::to_string(item.iGroupId);
        for (int column = 0; column < columns; ++column) {
            wchar_t cell[1024] = {};
            LVITEMW subitem{};
            subitem.iSubItem = column;
            subitem.pszText = cell;
            subitem.cchTextMax = sizeof cell / sizeof cell[0];
            SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&subitem));
            text += "\t" + Utf8(cell);
        }
        text += "\n";
    }
    Reply(static_cast<HWND>(dialog), text);
    return static_cast<DWORD>(rows);
}

// Drops files on the window as Explorer does: WM_DROPFILES with an HDROP of
// this process holding the paths that the probe left in global atoms (see
// Drop in qelvo_probe.cpp). Sent rather than posted, so that the window has
// taken the drop when the probe answers. Answers the number of files.
extern "C" __declspec(dllexport) DWORD WINAPI DropFiles(LPVOID dialog) {
    auto window = static_cast<HWND>(dialog);
    const auto count = reinterpret_cast<std::uintptr_t>(GetPropA(window, "QelvoDropFiles"));
    std::wstring paths;  // each ending in a NUL, and a second NUL at the end
    for (std::uintptr_t i = 0; i < count; ++i) {
        const auto atom = static_cast<ATOM>(
            reinterpret_cast<std::uintptr_t>(GetPropA(window, ("QelvoDrop" + std::to_string(i)).c_str())));
        wchar_t path[256] = {};
        if (!GlobalGetAtomNameW(atom, path, 256)) return failed;
        paths += path;
        paths += L'\0';
    }
    paths += L'\0';
    const std::size_t bytes = paths.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    CopyMemory(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), paths.data(), bytes);
    GlobalUnlock(memory);
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    return static_cast<DWORD>(count);
}

// The user interface language of this process, as a program reads it.
extern "C" __declspec(dllexport) DWORD WINAPI UiLanguage(LPVOID) { return GetUserDefaultUILanguage(); }

// Tells the window that its monitor's DPI is now 120, 5/4 of the 96 of the
// test's display, as Windows does when the window moves to such a monitor:
// with the window's rectangle grown as much.
extern "C" __declspec(dllexport) DWORD WINAPI MoveToDpi120(LPVOID dialog) {
    auto window = static_cast<HWND>(dialog);
    RECT rect;
    GetWindowRect(window, &rect);
    rect.right = rect.left + MulDiv(rect.right - rect.left, 120, 96);
    rect.bottom = rect.top + MulDiv(rect.bottom - rect.top, 120, 96);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&rect));
    return 1;
}

// A secret the probe left in a global atom named in the dialog's property
// QelvoSecret: hex of its bytes, each XORed with SecretMask, so that
// neither the atom nor this DLL ever holds it in clear and the search below
// finds only the program's copies. At most 127 bytes.
constexpr unsigned char SecretMask = 0x5A;

struct MaskedSecret {
    unsigned char bytes[128];
    std::size_t length;
};

bool TakeMaskedSecret(HWND dialog, MaskedSecret& secret) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(GetPropA(dialog, "QelvoSecret")));
    char hex[256] = {};
    if (!atom || !GlobalGetAtomNameA(atom, hex, sizeof hex)) return false;
    secret.length = 0;
    for (const char* digit = hex; digit[0] && digit[1] && secret.length < sizeof secret.bytes; digit += 2) {
        const char pair[3] = {digit[0], digit[1], '\0'};
        secret.bytes[secret.length++] = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
    }
    return secret.length > 0;
}

// The audit window's masked password field.
HWND PasswordField(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16] = {};
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Edit") == 0 && (GetWindowLongW(child, GWL_STYLE) & ES_PASSWORD)) return child;
    }
    return nullptr;
}

// Types the secret (ASCII) into the password field, a WM_CHAR a character,
// as the keyboard does. Answers the characters typed.
extern "C" __declspec(dllexport) DWORD WINAPI TypeSecret(LPVOID dialog) {
    MaskedSecret secret;
    HWND field = PasswordField(static_cast<HWND>(dialog));
    if (!field || !TakeMaskedSecret(static_cast<HWND>(dialog), secret)) return failed;
    for (std::size_t i = 0; i < secret.length; ++i)
        SendMessageW(field, WM_CHAR, static_cast<WPARAM>(secret.bytes[i] ^ SecretMask), 1);
    return static_cast<DWORD>(secret.length);
}

namespace {

// Whether the secret stands at bytes, as its bytes (UTF-8 of ASCII) or, in
// UTF-16LE, each followed by a zero byte (wide: 2). Compares a byte at a
// time, unmasked in a register.
bool SecretAt(const unsigned char* bytes, const MaskedSecret& secret, std::size_t wide) {
    for (std::size_t i = 0; i < secret.length * wide; ++i) {
        const unsigned char expected = i % wide ? 0 : static_cast<unsigned char>(secret.bytes[i / wide] ^ SecretMask);
        if (bytes[i] != expected) return false;
    }
    return true;
}

}  // namespace

// The copies of the secret in this process's writable memory (heaps,
// stacks, the data of every module), as bytes or UTF-16LE: what a dump of
// the process would show.
extern "C" __declspec(dllexport) DWORD WINAPI SecretCopies(LPVOID dialog) {
    MaskedSecret secret;
    if (!TakeMaskedSecret(static_cast<HWND>(dialog), secret)) return failed;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    DWORD copies = 0;
    MEMORY_BASIC_INFORMATION region;
    for (auto* address = static_cast<const unsigned char*>(nullptr);
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State != MEM_COMMIT || !(region.Protect & writable) || (region.Protect & PAGE_GUARD)) continue;
        // Each place of its first byte, then the rest in either form.
        const auto* start = static_cast<const unsigned char*>(region.BaseAddress);
        const auto* end = start + region.RegionSize;
        const int first = secret.bytes[0] ^ SecretMask;
        for (const unsigned char* at = start; at < end; ++at) {
            at = static_cast<const unsigned char*>(std::memchr(at, first, static_cast<std::size_t>(end - at)));
            if (!at) break;
            for (const std::size_t wide : {std::size_t{1}, std::size_t{2}})
                if (static_cast<std::size_t>(end - at) >= secret.length * wide && SecretAt(at, secret, wide)) ++copies;
        }
    }
    return copies;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
