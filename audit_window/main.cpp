// Program entry: the files named on the command line (dropped on the
// program's icon, or given by a shortcut), the window, and its message loop.
#include <windows.h>
// after windows.h, whose types they use
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "audit_window/audit_run.h"
#include "audit_window/audit_window.h"
#include "i18n/catalogue.h"

namespace {

// The program's arguments, wide, whatever language their names are in.
std::vector<std::wstring> Arguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> files;
    for (int i = 1; arguments != nullptr && i < count; ++i) files.emplace_back(arguments[i]);
    LocalFree(arguments);
    return files;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    ChooseLanguage();  // the user's UI language: Simplified Chinese or English
    appInstance = instance;
    // The files given are audited from the start, while the window is made.
    const std::vector<std::wstring> files = Arguments();
    if (!files.empty()) StartAudit(nullptr, files);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND window = CreateAuditWindow();
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (TranslateShortcut(message) || IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
