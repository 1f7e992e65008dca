// Reads what X cannot see of a running Qelvo dialog, from inside Wine.
//
// Reads one command a line from standard input and answers each with one
// line: "ok ..." or "error ...". Texts travel as hex of their 8-bit bytes.
//
//   launch CMDLINE      start a process; answers its process id
//   window PID          wait for that process's dialog, make it current
//   exit PID            wait for the process to end; answers its exit code
//   kill PID            end the process at once (test clean-up)
//   text ID             8-bit text of a control (0: the dialog's caption)
//   set-text ID HEX     set a control's 8-bit text
//   check ID            BM_GETCHECK of a checkbox
//   slider              range minimum, maximum and position of the slider
//   focus               control id with the keyboard focus (0 for none)
//   x-window            the X11 window id of the dialog
//   styles              window style and extended style of the dialog
//   geometry            window rect, client origin and size, work area
//   move X Y            move the dialog's window to a screen position
//   clipboard           CF_TEXT on the clipboard, or "none"
//   set-clipboard HEX   put CF_TEXT on the clipboard
//   tick                GetTickCount
//   command ID N        send WM_COMMAND ID to the dialog N times
//   repaint N           invalidate and repaint the dialog N times
//   rect ID             screen rectangle of a control
//   syscolor INDEX      GetSysColor as red green blue
//   compose TICK LENGTH DIGITS LOWER UPPER OTHER
//                       the engine's password for that tick and settings
//   rate HEX            the engine's rating text for a password
//   gdi                 GDI objects held by the current process
//   inside EXPORT       run an export of qelvo_inside.dll inside the current
//                       process with the dialog's handle; answers its result
#include <windows.h>
#include <commctrl.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qelvo_engine.h"

namespace {

HWND current;
DWORD currentPid;
std::map<DWORD, HANDLE> processes;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (pid == search->pid && IsWindowVisible(window) && std::string(className) == "#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

std::string Launch(const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return "error CreateProcess " + std::to_string(GetLastError());
    CloseHandle(info.hThread);
    processes[info.dwProcessId] = info.hProcess;
    return "ok " + std::to_string(info.dwProcessId);
}

std::string WaitWindow(DWORD pid) {
    for (int i = 0; i < 2000; ++i) {  // a condition polled for at most about 20 seconds
        Search search{pid, nullptr};
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            current = search.found;
            currentPid = pid;
            return "ok " + std::to_string(reinterpret_cast<std::uintptr_t>(current));
        }
        Sleep(10);
    }
    return "error no dialog";
}

std::string WaitExit(DWORD pid) {
    auto it = processes.find(pid);
    if (it == processes.end()) return "error unknown process";
    if (WaitForSingleObject(it->second, 20000) != WAIT_OBJECT_0) return "error still running";
    DWORD code = 0;
    GetExitCodeProcess(it->second, &code);
    CloseHandle(it->second);
    processes.erase(it);
    return "ok " + std::to_string(code);
}

std::string Text(int id) {
    HWND window = id == 0 ? current : GetDlgItem(current, id);
    if (!window) return "error no control";
    char buffer[1024] = {};
    LRESULT length = SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return "ok " + Hex(std::string(buffer, static_cast<std::size_t>(length)));
}

std::string Geometry() {
    RECT window{}, client{};
    GetWindowRect(current, &window);
    GetClientRect(current, &client);
    POINT origin{0, 0};
    ClientToScreen(current, &origin);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(current, MONITOR_DEFAULTTONEAREST), &monitor);
    std::ostringstream out;
    out << "ok " << window.left << ' ' << window.top << ' ' << window.right << ' ' << window.bottom << ' ' << origin.x
        << ' ' << origin.y << ' ' << client.right << ' ' << client.bottom << ' ' << monitor.rcWork.left << ' '
        << monitor.rcWork.top << ' ' << monitor.rcWork.right << ' ' << monitor.rcWork.bottom;
    return out.str();
}

std::string Clipboard() {
    for (int i = 0; i < 100 && !OpenClipboard(nullptr); ++i) Sleep(10);
    std::string answer = "ok none";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* text = static_cast<const char*>(GlobalLock(data))) {
            answer = "ok " + Hex(text);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return answer;
}

std::string SetClipboard(const std::string& text) {
    for (int i = 0; i < 100 && !OpenClipboard(nullptr); ++i) Sleep(10);
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    char* copy = static_cast<char*>(GlobalLock(memory));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    const bool set = SetClipboardData(CF_TEXT, memory) != nullptr;
    CloseClipboard();
    return set ? "ok" : "error SetClipboardData";
}

std::string Focus() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(current, nullptr), &info)) return "error GetGUIThreadInfo";
    return "ok " + std::to_string(info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0);
}

// Counts the live entries of the process's GDI handle table, which Wine
// keeps, as Windows does, at PEB->GdiSharedHandleTable (GetGuiResources is a
// stub there). A pen created and never deleted stays in this table.
std::string GdiObjects() {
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
    static_assert(sizeof(GdiHandleEntry) == 24, "64-bit table entry");
    constexpr std::size_t tableEntries = 0x10000;
    constexpr std::size_t gdiTableOffset = 0xF8;  // in the 64-bit PEB

    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, currentPid);
    if (!process) return "error OpenProcess";
    PROCESS_BASIC_INFORMATION basic{};
    ULONG returned = 0;
    ULONG64 table = 0;
    SIZE_T read = 0;
    std::vector<GdiHandleEntry> entries(tableEntries);
    const bool ok =
        NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &returned) == 0 &&
        ReadProcessMemory(process, reinterpret_cast<char*>(basic.PebBaseAddress) + gdiTableOffset, &table,
                          sizeof table, &read) &&
        table != 0 &&
        ReadProcessMemory(process, reinterpret_cast<void*>(table), entries.data(),
                          entries.size() * sizeof(GdiHandleEntry), &read);
    CloseHandle(process);
    if (!ok) return "error cannot read the GDI handle table";
    std::size_t live = 0;
    for (const GdiHandleEntry& entry : entries)
        if (entry.type != 0) ++live;
    return "ok " + std::to_string(live);
}

// Runs one export of qelvo_inside.dll (beside the probe) in the dialog's
// process. The DLL has a fixed base, so its exports sit at the same
// addresses in both processes, which the remote LoadLibraryA confirms.
DWORD RunRemote(HANDLE process, LPTHREAD_START_ROUTINE routine, void* argument, bool& ok) {
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine, argument, 0, nullptr);
    DWORD code = 0;
    ok = thread && WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &code);
    if (thread) CloseHandle(thread);
    return code;
}

std::string RunInside(const std::string& exportName) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dll(path);
    dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "qelvo_inside.dll";
    HMODULE local = LoadLibraryA(dll.c_str());
    auto routine = local ? reinterpret_cast<LPTHREAD_START_ROUTINE>(
                             reinterpret_cast<void*>(GetProcAddress(local, exportName.c_str())))
                       : nullptr;
    if (!routine) return "error no export " + exportName;

    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, currentPid);
    if (!process) return "error OpenProcess";
    void* remotePath = VirtualAllocEx(process, nullptr, dll.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool ok = remotePath && WriteProcessMemory(process, remotePath, dll.c_str(), dll.size() + 1, nullptr);
    auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
    const DWORD remoteBase = ok ? RunRemote(process, loadLibrary, remotePath, ok) : 0;
    std::string answer;
    if (!ok || remoteBase != static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(local))) {
        answer = "error qelvo_inside.dll did not load at its base";
    } else {
        const DWORD result = RunRemote(process, routine, current, ok);
        answer = ok ? "ok " + std::to_string(static_cast<long>(static_cast<LONG>(result))) : "error remote thread";
    }
    if (remotePath) VirtualFreeEx(process, remotePath, 0, MEM_RELEASE);
    CloseHandle(process);
    return answer;
}

std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "launch") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        return Launch(rest);
    }
    if (verb == "window" || verb == "exit" || verb == "kill") {
        DWORD pid = 0;
        in >> pid;
        if (verb == "kill") {
            auto it = processes.find(pid);
            if (it == processes.end()) return "error unknown process";
            TerminateProcess(it->second, 99);
            return WaitExit(pid);
        }
        return verb == "window" ? WaitWindow(pid) : WaitExit(pid);
    }
    if (verb == "tick") return "ok " + std::to_string(GetTickCount());
    if (verb == "syscolor") {
        int index = 0;
        in >> index;
        const COLORREF colour = GetSysColor(index);
        std::ostringstream out;
        out << "ok " << int{GetRValue(colour)} << ' ' << int{GetGValue(colour)} << ' ' << int{GetBValue(colour)};
        return out.str();
    }
    if (verb == "compose") {
        unsigned long tick = 0;
        GeneratorSettings settings;
        in >> tick >> settings.length >> settings.useDigits >> settings.useLower >> settings.useUpper >> settings.useOther;
        FastRandom random;
        Seed(random, static_cast<double>(tick));
        return "ok " + Hex(ComposePassword(settings, random).text);
    }
    if (verb == "rate") {
        std::string hex;
        in >> hex;
        const std::string password = Unhex(hex);
        return "ok " + Hex(RatePassword(password.data(), password.size()));
    }
    if (verb == "clipboard") return Clipboard();
    if (verb == "set-clipboard") {
        std::string hex;
        in >> hex;
        return SetClipboard(Unhex(hex));
    }
    if (!current) return "error no current dialog";
    if (verb == "text") {
        int id = 0;
        in >> id;
        return Text(id);
    }
    if (verb == "set-text") {
        int id = 0;
        std::string hex;
        in >> id >> hex;
        SendMessageA(GetDlgItem(current, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Unhex(hex).c_str()));
        return "ok";
    }
    if (verb == "check") {
        int id = 0;
        in >> id;
        return "ok " + std::to_string(SendMessageA(GetDlgItem(current, id), BM_GETCHECK, 0, 0));
    }
    if (verb == "gdi") return GdiObjects();
    if (verb == "inside") {
        std::string name;
        in >> name;
        return RunInside(name);
    }
    if (verb == "slider") {
        HWND slider = GetDlgItem(current, 1005);
        std::ostringstream out;
        out << "ok " << SendMessageA(slider, TBM_GETRANGEMIN, 0, 0) << ' ' << SendMessageA(slider, TBM_GETRANGEMAX, 0, 0)
            << ' ' << SendMessageA(slider, TBM_GETPOS, 0, 0);
        return out.str();
    }
    if (verb == "focus") return Focus();
    if (verb == "rect") {
        int id = 0;
        in >> id;
        RECT rect{};
        if (!GetWindowRect(GetDlgItem(current, id), &rect)) return "error no control";
        std::ostringstream out;
        out << "ok " << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom;
        return out.str();
    }
    if (verb == "x-window")  // the X11 window that Wine made for the dialog
        return "ok " + std::to_string(reinterpret_cast<std::uintptr_t>(GetPropA(current, "__wine_x11_whole_window")));
    if (verb == "styles") {
        std::ostringstream out;
        out << "ok " << std::hex << GetWindowLongA(current, GWL_STYLE) << ' ' << GetWindowLongA(current, GWL_EXSTYLE);
        return out.str();
    }
    if (verb == "geometry") return Geometry();
    if (verb == "move") {
        int x = 0, y = 0;
        in >> x >> y;
        SetWindowPos(current, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return "ok";
    }
    if (verb == "command" || verb == "repaint") {
        int first = 0, count = 0;
        if (verb == "command") in >> first;
        in >> count;
        for (int i = 0; i < count; ++i) {
            if (verb == "command")
                SendMessageA(current, WM_COMMAND, static_cast<WPARAM>(first), 0);
            else
                RedrawWindow(current, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
        return "ok";
    }
    return "error unknown command '" + verb + "'";
}

}  // namespace

int main() {
    // A crash must end the probe, not leave an error dialog waiting.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string command(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
        if (command.empty()) continue;
        std::printf("%s\n", Run(command).c_str());
    }
    return 0;
}
