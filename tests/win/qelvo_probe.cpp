// Reads what X cannot see of a running Qelvo dialog, or of the audit
// window, from inside Wine.
//
// Reads one command a line from standard input and answers each with one
// line: "ok ..." or "error ...". Texts travel as hex of their 8-bit bytes,
// or of UTF-8 where noted.
//
//   launch CMDLINE      start a process; answers its process id
//   launch-utf8 HEX     the same with a command line in UTF-8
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
//   wide-text ID        a control's text (0: the caption), UTF-8
//   enabled ID          1 when the control is enabled, else 0
//   progress ID         the position of a progress bar
//   unicode-clipboard   CF_UNICODETEXT on the clipboard as UTF-8, or "none"
//   responsive MS       whether the dialog's thread answers a message within
//                       MS milliseconds; answers the milliseconds it took
//   secret HEX          leave a secret for qelvo_inside.dll's TypeSecret and
//                       SecretCopies: HEX of its bytes each XORed with 0x5A
//   run-quiet HEX       run the command line (HEX of UTF-8) to its end, its
//                       standard streams the null device; answers the
//                       milliseconds it took and its exit code
//   wait-enabled ID MS  waits until the control is enabled, at most MS
//                       milliseconds, looking every 5 (no message to the
//                       dialog's thread); answers the milliseconds waited
//   owned               caption (UTF-8) of a visible window the dialog owns,
//                       such as the Open dialog, or "-" when there is none
//   drop HEX            drop files on the dialog, as Explorer does: HEX is the
//                       UTF-8 of their paths, one a line; answers their number
//   list                the list view's rows in the order shown, one a line:
//                       group id, then each column's text, TAB between
//                       fields (UTF-8)
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/qelvo_engine.h"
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

std::string Utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], size, nullptr, nullptr);
    return utf8;
}

std::wstring Wide(const std::string& utf8) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    return wide;
}

// What qelvo_inside.dll sends back with WM_COPYDATA to the probe's reply
// window, which the probe handles while it waits for its own message to be
// answered.
std::string reply;

LRESULT CALLBACK ReplyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        reply.assign(static_cast<const char*>(data->lpData), data->cbData);
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND ReplyWindow() {
    static HWND window;
    if (!window) {
        WNDCLASSA replyClass{};
        replyClass.lpfnWndProc = ReplyProc;
        replyClass.hInstance = GetModuleHandleA(nullptr);
        replyClass.lpszClassName = "QelvoProbeReply";
        RegisterClassA(&replyClass);
        window = CreateWindowExA(0, "QelvoProbeReply", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    }
    return window;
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
    // The program's own dialog, not one it owns (the audit window's Open dialog).
    if (pid == search->pid && IsWindowVisible(window) && std::string(className) == "#32770" &&
        !GetWindow(window, GW_OWNER)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Keeps the new process's handle, to wait for it or end it.
std::string Started(bool created, const PROCESS_INFORMATION& info) {
    if (!created) return "error CreateProcess " + std::to_string(GetLastError());
    CloseHandle(info.hThread);
    processes[info.dwProcessId] = info.hProcess;
    return "ok " + std::to_string(info.dwProcessId);
}

// Wine's CreateProcess has failed now and then with ERROR_INTERNAL_ERROR,
// before any of the program ran (seen at the start of a new session, in the
// 64-bit build); another try starts it. Any other failure is the answer.
template <typename Create>
bool CreateRetried(Create create) {
    for (int attempt = 1;; ++attempt) {
        if (create()) return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
    }
}

std::string Launch(std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    return Started(CreateRetried([&] {
                       return CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                             &startup, &info);
                   }),
                   info);
}

std::string LaunchWide(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    return Started(CreateRetried([&] {
                       return CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                             &startup, &info);
                   }),
                   info);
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

std::string RunQuiet(std::wstring commandLine) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) return "error NUL";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION info{};
    const ULONGLONG started = GetTickCount64();
    const bool created = CreateRetried([&] {
        return CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    });
    CloseHandle(null);
    if (!created) return "error CreateProcess " + std::to_string(GetLastError());
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    const ULONGLONG took = GetTickCount64() - started;
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return "ok " + std::to_string(took) + " " + std::to_string(code);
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
//
// An export can also send texts back (to the probe's reply window, named in a
// property of the dialog): RunInside leaves them in reply.
HMODULE InsideModule() {
    static HMODULE module;
    if (!module) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dll(path);
        dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "qelvo_inside.dll";
        module = LoadLibraryA(dll.c_str());
    }
    return module;
}

// Has Wine load qelvo_inside.dll into the dialog's process, for a hook on its
// thread; false when that fails.
bool HookInside() {
    HMODULE module = InsideModule();
    auto hook =
        module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "InsideHook"))) : nullptr;
    if (!hook) return false;
    // One hook per dialog thread, kept, so that the DLL stays loaded there.
    static std::map<DWORD, HHOOK> hooks;
    const DWORD thread = GetWindowThreadProcessId(current, nullptr);
    if (!hooks[thread]) hooks[thread] = SetWindowsHookExA(WH_CALLWNDPROC, hook, module, thread);
    return hooks[thread] != nullptr;
}

std::string RunInside(const std::string& exportName) {
    static LPARAM calls = 0;
    if (!InsideModule() || !GetProcAddress(InsideModule(), exportName.c_str())) return "error no export " + exportName;
    if (!HookInside()) return "error SetWindowsHookEx";
    reply.clear();
    SetPropA(current, "QelvoProbeReply", ReplyWindow());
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

std::string WideText(int id) {
    HWND window = id == 0 ? current : GetDlgItem(current, id);
    if (!window) return "error no control";
    wchar_t buffer[8192] = {};
    const auto length = static_cast<int>(
        SendMessageW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer)));
    return "ok " + Hex(Utf8(buffer, length));
}

std::string UnicodeClipboard() {
    for (int i = 0; i < 100 && !OpenClipboard(nullptr); ++i) Sleep(10);
    std::string answer = "ok none";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            answer = "ok " + Hex(Utf8(text, lstrlenW(text)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return answer;
}

std::string Responsive(UINT milliseconds) {
    const DWORD start = GetTickCount();
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(current, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, milliseconds, &ignored))
        return "error no answer within " + std::to_string(milliseconds) + " ms";
    return "ok " + std::to_string(GetTickCount() - start);
}

std::string WaitEnabled(int id, DWORD milliseconds) {
    HWND control = GetDlgItem(current, id);
    if (!control) return "error no control";
    const DWORD start = GetTickCount();
    while (!IsWindowEnabled(control)) {
        if (GetTickCount() - start > milliseconds)
            return "error not enabled within " + std::to_string(milliseconds) + " ms";
        Sleep(5);
    }
    return "ok " + std::to_string(GetTickCount() - start);
}

BOOL CALLBACK FindOwned(HWND window, LPARAM param) {
    if (GetWindow(window, GW_OWNER) == current && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

std::string Owned() {
    HWND owned = nullptr;
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&owned));
    if (!owned) return "ok -";
    wchar_t caption[512] = {};
    return "ok " + Hex(Utf8(caption, GetWindowTextW(owned, caption, 512)));
}

// The paths go over as global atoms named in properties of the dialog
// (QelvoDropFiles: how many; QelvoDrop0, ...: each one's atom), from which
// qelvo_inside.dll makes a drop in the dialog's process: an HDROP is memory
// of the process that makes it. An atom holds at most 255 characters.
std::string Drop(const std::string& paths) {
    std::vector<ATOM> atoms;
    std::wstring all = Wide(paths);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos) end = all.size();
        const ATOM atom = GlobalAddAtomW(all.substr(start, end - start).c_str());
        if (!atom) return "error GlobalAddAtom";
        SetPropA(current, ("QelvoDrop" + std::to_string(atoms.size())).c_str(),
                 reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(atom)));
        atoms.push_back(atom);
        start = end + 1;
    }
    SetPropA(current, "QelvoDropFiles", reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(atoms.size())));
    const std::string answer = RunInside("DropFiles");
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        RemovePropA(current, ("QelvoDrop" + std::to_string(i)).c_str());
        GlobalDeleteAtom(atoms[i]);
    }
    RemovePropA(current, "QelvoDropFiles");
    return answer;
}

std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "launch" || verb == "launch-utf8") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        return verb == "launch" ? Launch(rest) : LaunchWide(Wide(Unhex(rest)));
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
    if (verb == "unicode-clipboard") return UnicodeClipboard();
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
    if (verb == "wide-text" || verb == "enabled" || verb == "progress") {
        int id = 0;
        in >> id;
        if (verb == "wide-text") return WideText(id);
        if (verb == "progress") return "ok " + std::to_string(SendMessageW(GetDlgItem(current, id), PBM_GETPOS, 0, 0));
        HWND control = GetDlgItem(current, id);
        return control ? "ok " + std::to_string(IsWindowEnabled(control) ? 1 : 0) : "error no control";
    }
    if (verb == "responsive") {
        UINT milliseconds = 0;
        in >> milliseconds;
        return Responsive(milliseconds);
    }
    if (verb == "secret") {
        std::string masked;
        in >> masked;
        if (masked.size() > 254) return "error a secret of at most 127 bytes";
        const ATOM previous = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(GetPropA(current, "QelvoSecret")));
        if (previous) GlobalDeleteAtom(previous);
        const ATOM atom = GlobalAddAtomA(masked.c_str());
        if (!atom) return "error GlobalAddAtom";
        SetPropA(current, "QelvoSecret", reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(atom)));
        return "ok";
    }
    if (verb == "run-quiet") {
        std::string hex;
        in >> hex;
        return RunQuiet(Wide(Unhex(hex)));
    }
    if (verb == "wait-enabled") {
        int id = 0;
        DWORD milliseconds = 0;
        in >> id >> milliseconds;
        return WaitEnabled(id, milliseconds);
    }
    if (verb == "owned") return Owned();
    if (verb == "drop") {
        std::string hex;
        in >> hex;
        return Drop(Unhex(hex));
    }
    if (verb == "list") {
        const std::string answer = RunInside("ListRows");
        return answer.rfind("ok", 0) == 0 ? "ok " + Hex(reply) : answer;
    }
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
