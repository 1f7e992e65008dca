// The window procedure of the audit window: opens exports (button, drop,
// command line), runs the audit off its thread, lists the entries to change
// by group, each saying in a column what it is (no system needs to draw the
// groups: Wine draws none), and copies the report. The audit itself is the library's
// (audit_run.h).
#include "audit_window/audit_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audit/plain_words.h"
#include "audit_window/audit_run.h"
#include "audit_window/wide_text.h"
#include "i18n/catalogue.h"
#include "io/printable.h"
#include "resource.h"

HINSTANCE appInstance;

namespace {

// The groups the list shows, in its order; a group's id in the list is its
// place here plus one.
constexpr ReportGroup listedGroups[] = {ReportGroup::ChangeNow, ReportGroup::Weak, ReportGroup::Former};
constexpr int GroupCount = sizeof listedGroups / sizeof listedGroups[0];
// The columns, in the list's order: what the password is, where it is
// (the line apart, so that a long file name never hides it), whose, and
// when it was made or why it is weak.
enum Column { KindColumn, FileColumn, LineColumn, EntryColumn, UsernameColumn, DetailColumn, ColumnCount };
// The columns' titles (for the catalogue) and first widths, in dialog units.
constexpr const char* columnTitles[ColumnCount] = {N_("Password"), N_("File"),     N_("Line"),
                                                   N_("Entry"),    N_("Username"), N_("When made, or why weak")};
constexpr int columnWidths[ColumnCount] = {95, 60, 26, 80, 70, 150};
constexpr int ProgressSteps = 1000;
// Bounds of the Open dialog's answer, in UTF-16 units: many files at once.
constexpr DWORD OpenBufferUnits = 1 << 16;

HWND window, list, progressBar, statusText, summaryText, filesBox;
HACCEL shortcuts;
HICON icon;
HFONT scaledFont;  // made for a DPI change; until then the dialog's own
UINT dpi;
int unitX, unitY;  // pixels of 4 horizontal and 8 vertical dialog units

std::vector<std::wstring> fileNames;  // of the audit shown, by index
std::vector<ListedFinding> findings;  // the list's rows, by their item data
int groupRows[GroupCount];            // the list's rows in each group
std::wstring reportHead;              // the status, the summary and the files, once done
std::string auditStatus;              // what the audit came to, kept in the status line
int sortColumn = -1;
bool sortDescending;

int X(int units) { return MulDiv(units, unitX, 4); }
int Y(int units) { return MulDiv(units, unitY, 8); }

std::wstring Text(const char* utf8) { return Wide(utf8); }
std::wstring Text(const std::string& utf8) { return Wide(utf8); }

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }
void SetText(int id, const std::wstring& text) { SetDlgItemTextW(window, id, text.c_str()); }

// The dialog units of a font, measured as the dialog manager measures them.
void MeasureUnits(HFONT font) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SIZE size;
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &size);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    unitX = (size.cx / 26 + 1) / 2;
    unitY = metrics.tmHeight;
}

// The window's DPI: GetDpiForWindow where Windows has it (10, 1607 and
// later), else the system's.
UINT WindowDpi() {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) return getDpiForWindow(window);
    HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(systemDpi);
}

// Places the controls for a client area of width x height pixels: the
// buttons and the progress at the top, the list taking what is left, the
// files and the advice below it.
void Layout(int width, int height) {
    const int margin = X(7), gap = Y(4), buttonHeight = Y(14), textHeight = Y(10);
    const int right = width - margin;
    const int filesHeight = Y(44), adviceHeight = Y(20);
    const int adviceTop = height - Y(7) - adviceHeight;
    const int filesTop = adviceTop - gap - filesHeight;
    const int filesLabelTop = filesTop - Y(11);
    const int summaryHeight = Y(26);  // the totals, those of former passwords, the files not read
    const int summaryTop = filesLabelTop - gap - summaryHeight;
    const int statusTop = Y(7) + buttonHeight + Y(6);
    const int statusHeight = 2 * textHeight;  // a long status wraps, whole
    const int listLabelTop = statusTop + statusHeight + gap;
    const int listTop = listLabelTop + Y(11);
    const int listBottom = summaryTop - Y(3);
    const int progressWidth = X(110), closeWidth = X(50);
    struct Place {
        int id, left, top, right, bottom;
    };
    const Place places[] = {
        {IDC_OPEN, margin, Y(7), margin + X(90), Y(7) + buttonHeight},
        {IDC_COPY, margin + X(94), Y(7), margin + X(164), Y(7) + buttonHeight},
        {IDC_STOP, margin + X(168), Y(7), margin + X(224), Y(7) + buttonHeight},
        {IDC_STATUS, margin, statusTop, right - progressWidth - X(4), statusTop + statusHeight},
        {IDC_PROGRESS, right - progressWidth, statusTop, right, statusTop + textHeight},
        {IDC_LIST_LABEL, margin, listLabelTop, right, listLabelTop + textHeight},
        {IDC_LIST, margin, listTop, right, listBottom},
        {IDC_SUMMARY, margin, summaryTop, right, summaryTop + summaryHeight},
        {IDC_FILES_LABEL, margin, filesLabelTop, right, filesLabelTop + textHeight},
        {IDC_FILES, margin, filesTop, right, filesTop + filesHeight},
        {IDC_ADVICE, margin, adviceTop, right - closeWidth - X(8), adviceTop + adviceHeight},
        {IDCANCEL, right - closeWidth, height - Y(7) - buttonHeight, right, height - Y(7)},
    };
    HDWP moves = BeginDeferWindowPos(static_cast<int>(sizeof places / sizeof places[0]));
    for (const Place& place : places)
        if (moves)
            moves = DeferWindowPos(moves, GetDlgItem(window, place.id), nullptr, place.left, place.top,
                                   place.right - place.left, place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (moves) EndDeferWindowPos(moves);
}

void LayoutClient() {
    RECT client;
    GetClientRect(window, &client);
    Layout(client.right, client.bottom);
}

void SetUpList() {
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    for (int column = 0; column < ColumnCount; ++column) {
        std::wstring title = Text(_(columnTitles[column]));
        LVCOLUMNW settings{};
        settings.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        settings.fmt = column == LineColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
        settings.pszText = &title[0];
        settings.cx = X(columnWidths[column]);
        settings.iSubItem = column;
        SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&settings));
    }
    SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    for (int place = 0; place < GroupCount; ++place) {
        std::wstring heading = Text(GroupHeading(listedGroups[place]));
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_HEADER | LVGF_GROUPID;
        group.pszHeader = &heading[0];
        group.iGroupId = place + 1;
        SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group));
    }
}

// The group's place in the list's order.
int GroupPlace(ReportGroup group) {
    int place = 0;
    while (place + 1 < GroupCount && listedGroups[place] != group) ++place;
    return place;
}

// The text of a row's column.
std::wstring CellText(const ListedFinding& finding, int column) {
    switch (column) {
        case KindColumn: return Text(KindText(finding.group, finding.made));
        case FileColumn: return fileNames[finding.file];
        case LineColumn: return std::to_wstring(finding.line);
        case EntryColumn: return finding.entry;
        case UsernameColumn: return finding.username;
        default: return finding.detail;
    }
}

// The list holds each row's place in findings; it asks for the texts when it
// shows them (LVN_GETDISPINFO), so they are kept once.
void OnGetDisplayInfo(NMLVDISPINFOW& info) {
    if ((info.item.mask & LVIF_TEXT) == 0 || info.item.cchTextMax <= 0) return;
    const std::wstring text = CellText(findings[static_cast<std::size_t>(info.item.lParam)], info.item.iSubItem);
    lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
}

int CompareText(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size())) -
           CSTR_EQUAL;
}

template <typename T>
int CompareValues(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// By group, then by the column clicked; rows that tie keep the order of the
// input. (The groups come first also where the list shows no groups, as
// under Wine.)
int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM) {
    const ListedFinding& a = findings[static_cast<std::size_t>(first)];
    const ListedFinding& b = findings[static_cast<std::size_t>(second)];
    const int groups = CompareValues(GroupPlace(a.group), GroupPlace(b.group));
    if (groups != 0) return groups;
    int order = 0;
    switch (sortColumn) {
        case KindColumn: order = CompareValues(a.made, b.made) * -1; break;
        case FileColumn:
        case LineColumn:
            order = CompareText(fileNames[a.file], fileNames[b.file]);
            if (order == 0) order = CompareValues(a.line, b.line);
            break;
        case EntryColumn: order = CompareText(a.entry, b.entry); break;
        case UsernameColumn: order = CompareText(a.username, b.username); break;
        default: order = CompareValues(a.order, b.order); break;
    }
    if (sortDescending) order = -order;
    return order != 0 ? order : CompareValues(first, second);
}

void SortList() {
    if (sortColumn < 0) return;
    SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(CompareRows));
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    for (int column = 0; column < ColumnCount; ++column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == sortColumn) item.fmt |= sortDescending ? HDF_SORTDOWN : HDF_SORTUP;
        SendMessageW(header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
    }
}

// A click on a column's header sorts by it; a second click reverses.
void OnColumnClick(int column) {
    sortDescending = column == sortColumn && !sortDescending;
    sortColumn = column;
    SortList();
}

// Adds the findings listed since the last call to the list, each at the end
// of its group.
void ListNewFindings() {
    const std::size_t first = findings.size();
    TakeFindings(findings);
    if (findings.size() == first) return;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (std::size_t index = first; index < findings.size(); ++index) {
        const int place = GroupPlace(findings[index].group);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_GROUPID;
        for (int before = 0; before <= place; ++before) item.iItem += groupRows[before];
        item.pszText = LPSTR_TEXTCALLBACKW;
        item.lParam = static_cast<LPARAM>(index);
        item.iGroupId = place + 1;
        ++groupRows[place];
        const auto at = static_cast<WPARAM>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        for (item.iSubItem = 1; item.iSubItem < ColumnCount; ++item.iSubItem)
            SendMessageW(list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&item));
    }
    SortList();
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void ShowProgress() {
    const AuditProgress progress = CurrentProgress();
    const std::uint64_t done = progress.bytesRead < progress.bytesTotal ? progress.bytesRead : progress.bytesTotal;
    const auto steps = progress.bytesTotal == 0 ? 0 : static_cast<WPARAM>(done * ProgressSteps / progress.bytesTotal);
    SendMessageW(progressBar, PBM_SETPOS, steps, 0);
    SetText(statusText, Text(FormatText(P_("Auditing: %s entry done…", "Auditing: %s entries done…", progress.entries),
                                        {std::to_string(progress.entries)})));
}

// Which controls work: one audit at a time; a report to copy once done.
void EnableControls(bool running) {
    HWND focus = GetFocus();
    EnableWindow(GetDlgItem(window, IDC_STOP), running);
    EnableWindow(GetDlgItem(window, IDC_OPEN), !running);
    EnableWindow(GetDlgItem(window, IDC_COPY), !running && !reportHead.empty());
    DragAcceptFiles(window, !running);
    if (focus != nullptr && !IsWindowEnabled(focus))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, running ? IDC_STOP : IDC_OPEN)),
                     TRUE);
}

void Start(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    if (AuditRunning()) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    findings.clear();
    for (int& rows : groupRows) rows = 0;
    fileNames.clear();
    for (const std::wstring& path : paths) fileNames.push_back(ShownName(path));
    reportHead.clear();
    SetText(summaryText, L"");
    SetText(filesBox, L"");
    SendMessageW(progressBar, PBM_SETPOS, 0, 0);
    StartAudit(window, paths);
    EnableControls(true);
    ShowProgress();
}

// Text for an edit box: CR LF line ends.
std::wstring WithCrLf(const std::string& text) {
    std::wstring lines;
    for (wchar_t c : Wide(text)) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    return lines;
}

void OnAuditDone() {
    const AuditOutcome outcome = FinishAudit();
    ListNewFindings();
    const std::string status = StatusText(outcome), summary = SummaryText(outcome), files = FilesText(outcome);
    SetText(summaryText, Text(summary));
    SetText(filesBox, WithCrLf(files));
    reportHead = WithCrLf(status + "\n" + summary + "\n" + files);
    SendMessageW(progressBar, PBM_SETPOS, outcome.cancelled ? 0 : ProgressSteps, 0);
    auditStatus = status;
    SetText(statusText, Text(status));
    EnableControls(false);
    if (!findings.empty() && GetFocus() == GetDlgItem(window, IDC_OPEN))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
}

void OnOpen() {
    const std::wstring filter = Text(_("Password manager exports")) + L" (*.csv;*.json;*.xml;*.txt)" + L'\0' +
                                L"*.csv;*.json;*.xml;*.txt" + L'\0' + Text(_("All files")) + L" (*.*)" + L'\0' +
                                L"*.*" + L'\0';
    const std::wstring title = Text(_("Open exports"));
    std::vector<wchar_t> chosen(OpenBufferUnits, L'\0');
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = window;
    open.lpstrFilter = filter.c_str();
    open.lpstrFile = chosen.data();
    open.nMaxFile = OpenBufferUnits;
    open.lpstrTitle = title.c_str();
    open.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&open)) return;
    // One file: its path. Several: the folder, then each name, each ending
    // in a NUL, and a second NUL at the end.
    std::vector<std::wstring> paths;
    const std::wstring first = chosen.data();
    for (const wchar_t* name = chosen.data() + first.size() + 1; *name != L'\0'; name += lstrlenW(name) + 1)
        paths.push_back(first + L"\\" + name);
    if (paths.empty()) paths.push_back(first);
    Start(paths);
}

void OnDropFiles(HDROP drop) {
    std::vector<std::wstring> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, &path[0], static_cast<UINT>(path.size())));
        paths.push_back(path);
    }
    DragFinish(drop);
    Start(paths);
}

// The whole report as text for a ticket or a spreadsheet: the status line
// as the window showed it, the summary and the files, then the column
// titles and one entry a line, fields between TABs, in the list's order (by
// group).
void OnCopy() {
    if (reportHead.empty() || AuditRunning()) return;
    std::wstring report = reportHead + L"\r\n";
    for (int column = 0; column < ColumnCount; ++column)
        report += (column > 0 ? L"\t" : L"") + Text(_(columnTitles[column]));
    report += L"\r\n";
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        const ListedFinding& finding = findings[static_cast<std::size_t>(item.lParam)];
        for (int column = 0; column < ColumnCount; ++column)
            report += (column > 0 ? L"\t" : L"") + CellText(finding, column);
        report += L"\r\n";
    }

    const std::size_t bytes = (report.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    CopyMemory(GlobalLock(memory), report.c_str(), bytes);
    GlobalUnlock(memory);
    if (OpenClipboard(window)) {
        EmptyClipboard();
        if (SetClipboardData(CF_UNICODETEXT, memory)) memory = nullptr;
        CloseClipboard();
    }
    if (memory) {
        GlobalFree(memory);
        MessageBeep(MB_ICONWARNING);
        return;
    }
    // Said after what the audit came to, which stays in view.
    SetText(statusText, Text(FormatText(_("%s %s"), {auditStatus, _("The report is on the clipboard.")})));
}

// Escape cancels a running audit; otherwise it closes the window, as the
// close button does.
void OnCancel() {
    if (AuditRunning())
        CancelAudit();
    else
        DestroyWindow(window);
}

void OnCommand(WORD id) {
    switch (id) {
        case IDOK:
        case IDC_OPEN:
            if (!AuditRunning()) OnOpen();
            break;
        case IDC_COPY: OnCopy(); break;
        case IDC_STOP: CancelAudit(); break;
        case IDCANCEL: OnCancel(); break;
        default: break;
    }
}

LRESULT OnNotify(const NMHDR& note) {
    if (note.hwndFrom != list) return 0;
    switch (note.code) {
        case LVN_GETDISPINFOW: OnGetDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&note))); break;
        case LVN_COLUMNCLICK: OnColumnClick(reinterpret_cast<const NMLISTVIEW&>(note).iSubItem); break;
        default: break;
    }
    return 0;
}

// A new DPI (the window moved to another monitor, or the setting changed):
// the font, the units, the columns and the window's size follow it.
void OnDpiChanged(UINT newDpi, const RECT& suggested) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), sizeof font, &font);
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(newDpi), static_cast<int>(dpi));
    HFONT made = CreateFontIndirectW(&font);
    if (made) {
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(made), FALSE);
        if (scaledFont) DeleteObject(scaledFont);
        scaledFont = made;
        MeasureUnits(made);
    }
    for (int column = 0; column < ColumnCount; ++column) {
        const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
        SendMessageW(list, LVM_SETCOLUMNWIDTH, column, MulDiv(width, static_cast<int>(newDpi), static_cast<int>(dpi)));
    }
    dpi = newDpi;
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutClient();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void OnGetMinMaxInfo(MINMAXINFO& limits) {
    if (unitX == 0) return;  // before the first measure
    limits.ptMinTrackSize.x = X(300);
    limits.ptMinTrackSize.y = Y(210);
}

void OnInitDialog(HWND dialog) {
    window = dialog;
    list = GetDlgItem(dialog, IDC_LIST);
    progressBar = GetDlgItem(dialog, IDC_PROGRESS);
    statusText = GetDlgItem(dialog, IDC_STATUS);
    summaryText = GetDlgItem(dialog, IDC_SUMMARY);
    filesBox = GetDlgItem(dialog, IDC_FILES);
    shortcuts = LoadAcceleratorsW(appInstance, MAKEINTRESOURCEW(IDA_AUDIT));
    icon = LoadIconW(appInstance, MAKEINTRESOURCEW(IDI_MAIN));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    dpi = WindowDpi();
    MeasureUnits(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));

    SetText(dialog, Text(_("Qelvo Audit")));
    const struct {
        int id;
        const char* text;
    } texts[] = {
        {IDC_OPEN, _("&Open exports…")},
        {IDC_COPY, _("&Copy report")},
        {IDC_STOP, _("Cancel")},
        {IDC_STATUS, _("Export your passwords from your password manager first (README.txt in the zip tells how), "
                       "then open the export here or drop it on this window.")},
        {IDC_LIST_LABEL, _("&Entries to change:")},
        {IDC_FILES_LABEL, _("&Files:")},
        {IDC_ADVICE, _("Change the passwords listed in your password manager, then delete the export: it holds every "
                       "password in clear.")},
        {IDCANCEL, _("Close")},
    };
    for (const auto& text : texts) SetText(text.id, Text(text.text));
    SendMessageW(progressBar, PBM_SETRANGE32, 0, ProgressSteps);
    SetUpList();
    LayoutClient();
    DragAcceptFiles(dialog, TRUE);
}

INT_PTR CALLBACK AuditWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: OnInitDialog(dialog); return TRUE;
        case WM_SIZE: Layout(LOWORD(lParam), HIWORD(lParam)); return TRUE;
        case WM_GETMINMAXINFO: OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam)); return TRUE;
        case WM_DPICHANGED: OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return TRUE;
        case WM_COMMAND: OnCommand(LOWORD(wParam)); return TRUE;
        case WM_NOTIFY:
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, OnNotify(*reinterpret_cast<const NMHDR*>(lParam)));
            return TRUE;
        case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return TRUE;
        case WM_AUDIT_PROGRESS:
            ListNewFindings();
            ShowProgress();
            return TRUE;
        case WM_AUDIT_DONE: OnAuditDone(); return TRUE;
        case WM_CLOSE: DestroyWindow(dialog); return TRUE;
        case WM_DESTROY:
            // The worker stops at its next read; nothing is left to list.
            CancelAudit();
            FinishAudit();
            if (scaledFont) DeleteObject(scaledFont);
            PostQuitMessage(0);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

HWND CreateAuditWindow(const std::vector<std::wstring>& files) {
    HWND dialog = CreateDialogParamW(appInstance, MAKEINTRESOURCEW(IDD_AUDIT), nullptr, AuditWindowProc, 0);
    if (!dialog) return nullptr;
    Start(files);
    ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

// Ctrl+C copies the report, except in the files box, where it copies the
// text selected there; Ctrl+O opens.
bool TranslateShortcut(MSG& message) {
    if (!window || (message.hwnd == filesBox && message.message == WM_KEYDOWN && message.wParam == 'C')) return false;
    return TranslateAcceleratorW(window, shortcuts, &message) != 0;
}
