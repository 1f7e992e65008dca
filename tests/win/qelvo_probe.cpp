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
//   ratings             the engine's eight rating texts, weakest first
//   gdi                 GDI objects held by the current process
//   inside EXPORT       run an export of qelvo_inside.dll inside the current
//                       process with the dialog's handle; answers its result
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "qelvo_engine.h"
#include "resource.h"

namespace {

HWND current;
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
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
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

// Runs one export of qelvo_inside.dll (beside the probe) in the dialog's
// process, with the dialog's handle, and answers its result. Wine loads the
// DLL there for a hook on the dialog's thread; the message the probe then
// sends names the export by a global atom and numbers the call, and the hook
// leaves the call's number and the result in properties of the dialog. No
// side reads or writes the other's memory, which would not reach the right
// addresses in a process that qemu-i386 runs.
std::string RunInside(const std::string& exportName) {
    static LPARAM calls = 0;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dll(path);
    dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "qelvo_inside.dll";
    HMODULE module = LoadLibraryA(dll.c_str());
    auto hook =
        module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "InsideHook"))) : nullptr;
    if (!hook || !GetProcAddress(module, exportName.c_str())) return "error no export " + exportName;
    // One hook per dialog thread, kept, so that the DLL stays loaded there.
    static std::map<DWORD, HHOOK> hooks;
    const DWORD thread = GetWindowThreadProcessId(current, nullptr);
    if (!hooks[thread]) hooks[thread] = SetWindowsHookExA(WH_CALLWNDPROC, hook, module, thread);
    if (!hooks[thread]) return "error SetWindowsHookEx";
    const ATOM name = GlobalAddAtomA(exportName.c_str());
    const LPARAM call = ++calls;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(current, RegisterWindowMessageA("QelvoInside"), name, call, SMTO_NORMAL, 10000, &ignored);
    const bool answered = reinterpret_cast<LPARAM>(GetPropA(current, "QelvoInsideCall")) == call;
    const auto result = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(GetPropA(current, "QelvoInside")));
    GlobalDeleteAtom(name);
    if (!answered) return "error no answer from inside the process";
    return "ok " + std::to_string(static_cast<long>(static_cast<LONG>(result)));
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
        in >> tick >> settings.length >> settings.useDigits >> settings.useLower >> settings.useUpper >>
            settings.useOther;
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
    if (verb == "ratings") {
        std::string answer = "ok";
        for (const char* text : RatingTexts) answer += " " + Hex(text);
        return answer;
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
    if (verb == "gdi") return RunInside("GdiObjectCount");
    if (verb == "inside") {
        std::string name;
        in >> name;
        return RunInside(name);
    }
    if (verb == "slider") {
        HWND slider = GetDlgItem(current, IDC_LENGTH);
        std::ostringstream out;
        out << "ok " << SendMessageA(slider, TBM_GETRANGEMIN, 0, 0) << ' '
            << SendMessageA(slider, TBM_GETRANGEMAX, 0, 0) << ' ' << SendMessageA(slider, TBM_GETPOS, 0, 0);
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
