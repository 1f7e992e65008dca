// The dialog procedure: keeps the settings in step with the controls, runs
// the engine on a generate command and paints the frame.
#include "main_dialog.h"

#include <commctrl.h>

#include "engine/qelvo_engine.h"
#include "resource.h"

HINSTANCE appInstance;

namespace {

GeneratorSettings settings;
HICON icon;
HMENU menu;
HWND lengthSlider, passwordBox, lengthText, strengthText;
HWND otherBox, digitsBox, lowerBox, upperBox;

void OnInitDialog(HWND dialog) {
    icon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_MAIN));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    menu = LoadMenuA(appInstance, MAKEINTRESOURCEA(IDM_MAIN));
    SetMenu(dialog, menu);

    lengthSlider = GetDlgItem(dialog, IDC_LENGTH);
    passwordBox = GetDlgItem(dialog, IDC_PASSWORD);
    lengthText = GetDlgItem(dialog, IDC_LENGTH_TEXT);
    strengthText = GetDlgItem(dialog, IDC_STRENGTH);
    otherBox = GetDlgItem(dialog, IDC_OTHER);
    digitsBox = GetDlgItem(dialog, IDC_DIGITS);
    lowerBox = GetDlgItem(dialog, IDC_LOWER);
    upperBox = GetDlgItem(dialog, IDC_UPPER);

    // The template cannot hold these; none of them makes the slider notify,
    // so the length text keeps its template text "8".
    SendMessageA(lengthSlider, TBM_SETRANGEMIN, FALSE, MinPasswordLength);
    SendMessageA(lengthSlider, TBM_SETRANGEMAX, FALSE, MaxPasswordLength);
    SendMessageA(lengthSlider, TBM_SETPOS, TRUE, 8);

    SendMessageA(digitsBox, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(lowerBox, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(upperBox, BM_SETCHECK, BST_CHECKED, 0);

    SendMessageA(passwordBox, EM_LIMITTEXT, 255, 0);

    // Every generation reseeds first, so this seed never reaches a password.
    Seed(fastRandom, TimerSeconds());
}

void OnLengthChanged() {
    settings.length = static_cast<std::int32_t>(SendMessageA(lengthSlider, TBM_GETPOS, 0, 0));
    // The decimal digits of the position, written from the end of the buffer.
    char digits[12];
    char* first = digits + sizeof digits - 1;
    *first = '\0';
    auto rest = static_cast<std::uint32_t>(settings.length);
    do {
        *--first = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    SendMessageA(lengthText, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(first));
}

void ToggleAutoCopy() {
    if (settings.autoCopy == MF_CHECKED) {
        CheckMenuItem(menu, IDM_AUTOCOPY, MF_BYCOMMAND | MF_UNCHECKED);
        settings.autoCopy = MF_UNCHECKED;
    } else if (settings.autoCopy == MF_UNCHECKED) {
        CheckMenuItem(menu, IDM_AUTOCOPY, MF_BYCOMMAND | MF_CHECKED);
        settings.autoCopy = MF_CHECKED;
    }
}

void Generate() {
    // The tick count, taken as unsigned, is the whole of the password's
    // randomness together with the settings.
    Seed(fastRandom, static_cast<double>(GetTickCount()));
    const Password password = ComposePassword(settings);
    SendMessageA(passwordBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password.text));
    const char* rating = RatePassword(password.text, static_cast<std::size_t>(password.length));
    SendMessageA(strengthText, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(rating));
    if (settings.autoCopy == MF_CHECKED) {
        SendMessageA(passwordBox, EM_SETSEL, 0, -1);
        SendMessageA(passwordBox, WM_COPY, 0, 0);
    }
}

std::int32_t CheckState(HWND box) { return static_cast<std::int32_t>(SendMessageA(box, BM_GETCHECK, 0, 0)); }

void OnCommand(WORD id) {
    switch (id) {
        case IDOK:
        case IDC_GENERATE: Generate(); break;
        case IDC_DIGITS: settings.useDigits = CheckState(digitsBox); break;
        case IDC_LOWER: settings.useLower = CheckState(lowerBox); break;
        case IDC_UPPER: settings.useUpper = CheckState(upperBox); break;
        case IDC_OTHER: settings.useOther = CheckState(otherBox); break;
        case IDM_AUTOCOPY: ToggleAutoCopy(); break;
        default: break;  // IDCANCEL (Escape) and the edit box's notifications
    }
}

// A raised frame at fixed client pixels: white left and top, shadow right
// and bottom.
void OnPaint(HWND dialog) {
    static const POINT whiteSides[] = {{5, 142}, {5, 7}, {302, 7}};
    static const POINT shadowSides[] = {{302, 7}, {302, 142}, {5, 142}};
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    HGDIOBJ originalPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    Polyline(dc, whiteSides, 3);
    SelectObject(dc, CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
    Polyline(dc, shadowSides, 3);
    DeleteObject(SelectObject(dc, originalPen));
    EndPaint(dialog, &paint);
}

// Frees the menu loaded in OnInitDialog before the dialog ends. That the
// window still holds it is harmless: from here on the handle names no menu,
// and the window's own destruction, which frees the menu it holds, finds it
// already destroyed; nothing is freed twice.
void OnClose(HWND dialog) {
    DestroyMenu(menu);
    EndDialog(dialog, 0);
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: OnInitDialog(dialog); return TRUE;
        case WM_HSCROLL: OnLengthChanged(); return TRUE;
        case WM_COMMAND: OnCommand(LOWORD(wParam)); return TRUE;
        case WM_PAINT: OnPaint(dialog); return TRUE;
        case WM_CLOSE: OnClose(dialog); return TRUE;
        default: return FALSE;
    }
}
