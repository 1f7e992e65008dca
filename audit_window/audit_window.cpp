// The window procedure of the audit window: opens exports (button, drop,
// command line), runs the audit off its thread, lists the entries to change
// by group, each saying in a column what it is, and copies the report. The
// list is virtual (owner data): it holds only the number of rows and asks
// for the texts of those it shows, from the window's own rows, so that tens
// of thousands of rows cost no more than a few. A virtual list has no group
// headings (nor does Wine draw any), so the groups follow one another and
// the first column names each row's. Above the list, one password is
// checked without an export (password_check.h). The audit itself is the
// library's (audit_run.h).
#include "audit_window/audit_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "audit/plain_words.h"
#include "audit/reuse.h"
#include "audit_window/audit_run.h"
#include "audit_window/password_check.h"
#include "audit_window/wide_text.h"
#include "i18n/catalogue.h"
#include "io/printable.h"
#include "resource.h"

HINSTANCE appInstance;

namespace {

// The groups the list shows, in the report's order.
constexpr ReportGroup listedGroups[] = {ReportGroup::ChangeNow, ReportGroup::Weak, ReportGroup::Reused,
                                        ReportGroup::Former};
constexpr int GroupCount = sizeof listedGroups / sizeof listedGroups[0];
// The columns, in the list's order: what the password is (its group),
// where it is (the line apart, so that a long file name never hides it),
// whose, and the details: when it was made, why it is weak or which
// entries share it, and its other findings.
enum Column { KindColumn, FileColumn, LineColumn, EntryColumn, UsernameColumn, DetailColumn, ColumnCount };
// The columns' titles (for the catalogue) and first widths, in dialog units.
constexpr const char* columnTitles[ColumnCount] = {N_("Password"), N_("File"),     N_("Line"),
                                                   N_("Entry"),    N_("Username"), N_("Details")};
constexpr int columnWidths[ColumnCount] = {90, 60, 26, 80, 70, 140};
constexpr int ProgressSteps = 1000;
// Bounds of the Open dialog's answer, in UTF-16 units: many files at once.
constexpr DWORD OpenBufferUnits = 1 << 16;

// Posted to the window by the password field after a paste: check it.
constexpr UINT WM_CHECK_PASTED = WM_APP + 10;

HWND window, list, progressBar, statusText, summaryText, filesBox, checkField;
HACCEL shortcuts;
HICON icon;
HFONT scaledFont;  // made for a DPI change; until then the dialog's own
UINT dpi;
int unitX, unitY;  // pixels of 4 horizontal and 8 vertical dialog units

std::vector<std::wstring> fileNames;  // of the audit shown, by index
std::vector<ListedFinding> findings;  // what the list shows, in the order found
std::vector<std::size_t> rows;        // the list's rows in the order shown: places in findings
// The details of the reused passwords' rows, by their reuse group: the
// entries that share each password, named once for them all.
std::unordered_map<std::uint64_t, std::wstring> sharedBy;
std::wstring reportHead;  // the status, the summary and the files, once done
std::string auditStatus;  // what the audit came to, kept in the status line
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

// The width of a control's text in its font, in pixels.
int TextWidth(HWND control) {
    wchar_t text[256];
    const int length = GetWindowTextW(control, text, 256);
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT bounds{0, 0, 0, 0};
    DrawTextW(dc, text, length, &bounds, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return bounds.right;
}

// Places the controls for a client area of width x height pixels: the
// buttons and the progress at the top, then the one password's check, the
// list taking what is left, the files and the advice below it.
void Layout(int width, int height) {
    const int margin = X(7), gap = Y(4), buttonHeight = Y(14), textHeight = Y(10);
    const int right = width - margin;
    const int filesHeight = Y(44), adviceHeight = 4 * textHeight;  // the advice, and what was not judged
    const int adviceTop = height - Y(7) - adviceHeight;
    const int filesTop = adviceTop - gap - filesHeight;
    const int filesLabelTop = filesTop - Y(11);
    const int summaryHeight = Y(26);  // the totals, those of former passwords, the files not read
    const int summaryTop = filesLabelTop - gap - summaryHeight;
    const int statusTop = Y(7) + buttonHeight + Y(6);
    const int statusHeight = 2 * textHeight;  // a long status wraps, whole
    // The check: its label, the field, the button, and the answer beside
    // them in up to three lines.
    const int checkTop = statusTop + statusHeight + gap;
    const int fieldLeft = margin + TextWidth(GetDlgItem(window, IDC_CHECK_LABEL)) + X(4);
    const int checkLeft = fieldLeft + X(90) + X(4), answerLeft = checkLeft + X(45) + X(6);
    const int listLabelTop = checkTop + 3 * textHeight + gap;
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
        {IDC_CHECK_LABEL, margin, checkTop + Y(3), fieldLeft - X(2), checkTop + Y(3) + textHeight},
        {IDC_CHECK_FIELD, fieldLeft, checkTop + Y(1), checkLeft - X(4), checkTop + Y(13)},
        {IDC_CHECK, checkLeft, checkTop, checkLeft + X(45), checkTop + buttonHeight},
        {IDC_CHECK_ANSWER, answerLeft, checkTop + Y(3), right, checkTop + Y(3) + 3 * textHeight},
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
        default: {
            if (finding.group != ReportGroup::Reused) return finding.detail;
            const auto names = sharedBy.find(finding.reuseGroup);
            return names == sharedBy.end() ? std::wstring() : names->second;
        }
    }
}

const ListedFinding& RowFinding(std::size_t row) { return findings[rows[row]]; }

// The list asks for the texts of the rows it shows (LVN_GETDISPINFO).
void OnGetDisplayInfo(NMLVDISPINFOW& info) {
    const auto row = static_cast<std::size_t>(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) == 0 || info.item.cchTextMax <= 0 || row >= rows.size()) return;
    const std::wstring text = CellText(RowFinding(row), info.item.iSubItem);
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
// input.
int CompareRows(std::size_t first, std::size_t second) {
    const ListedFinding& a = findings[first];
    const ListedFinding& b = findings[second];
    const int groups = CompareValues(GroupPlace(a.group), GroupPlace(b.group));
    if (groups != 0) return groups;
    int order = 0;
    switch (sortColumn) {
        case -1:  // the reused, by the password they share, as the report lists them
            if (a.group == ReportGroup::Reused) order = CompareValues(a.reuseGroup, b.reuseGroup);
            break;
        case KindColumn: order = CompareValues(a.made, b.made) * -1; break;
        case FileColumn:
        case LineColumn:
            order = CompareText(fileNames[a.file], fileNames[b.file]);
            if (order == 0) order = CompareValues(a.line, b.line);
            break;
        case EntryColumn: order = CompareText(a.entry, b.entry); break;
        case UsernameColumn: order = CompareText(a.username, b.username); break;
        default:
            order = a.group == ReportGroup::Reused ? CompareValues(a.reuseGroup, b.reuseGroup)
                                                   : CompareValues(a.order, b.order);
            break;
    }
    if (sortDescending) order = -order;
    return order != 0 ? order : CompareValues(first, second);
}

bool RowBefore(std::size_t first, std::size_t second) { return CompareRows(first, second) < 0; }

// Puts the rows in order with reorder, which answers the first row it
// changed, keeping the selection and the focus on the findings they were
// on (a virtual list keeps them by place). Only the changed rows in view
// are drawn again: drawing is what a list of many rows costs.
template <typename Reorder>
void ReorderRows(Reorder reorder) {
    std::vector<bool> selected(findings.size());
    std::size_t focused = findings.size();
    const auto next = [](int after, UINT state) {
        return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), state));
    };
    bool anySelected = false;
    for (int row = next(-1, LVNI_SELECTED); row >= 0; row = next(row, LVNI_SELECTED)) {
        selected[rows[static_cast<std::size_t>(row)]] = true;
        anySelected = true;
    }
    const int focusRow = next(-1, LVNI_FOCUSED);
    if (focusRow >= 0) focused = rows[static_cast<std::size_t>(focusRow)];

    const std::size_t firstChanged = reorder();
    SendMessageW(list, LVM_SETITEMCOUNT, rows.size(), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    if (anySelected || focusRow >= 0) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        for (std::size_t row = 0; row < rows.size(); ++row) {
            state.state = (selected[rows[row]] ? LVIS_SELECTED : 0) | (rows[row] == focused ? LVIS_FOCUSED : 0);
            if (state.state != 0) SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        }
    }
    const auto top = static_cast<std::size_t>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    const auto inView = static_cast<std::size_t>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
    if (firstChanged < top + inView && firstChanged < rows.size())
        SendMessageW(list, LVM_REDRAWITEMS, std::max(firstChanged, top), std::min(top + inView, rows.size()) - 1);
}

void SortList() {
    ReorderRows([] {
        std::sort(rows.begin(), rows.end(), RowBefore);
        return std::size_t{0};
    });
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

// Typing in the list goes to the next row whose first column begins with
// what was typed, as in a list that holds its items.
int FindRow(const NMLVFINDITEMW& find) {
    if ((find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || find.lvfi.psz == nullptr || rows.empty()) return -1;
    const std::wstring sought = find.lvfi.psz;
    const std::size_t count = rows.size();
    const std::size_t start = find.iStart >= 0 ? static_cast<std::size_t>(find.iStart) % count : 0;
    for (std::size_t step = 0; step < count; ++step) {
        if (start + step == count && (find.lvfi.flags & LVFI_WRAP) == 0) break;
        const std::size_t row = (start + step) % count;
        std::wstring text = CellText(RowFinding(row), KindColumn);
        if (find.lvfi.flags & LVFI_PARTIAL) text.resize(std::min(text.size(), sought.size()));
        if (CompareText(text, sought) == 0) return static_cast<int>(row);
    }
    return -1;
}

// Adds the findings listed since the last call to the list, each in its
// place: sorted among themselves, then merged into the rows.
void ListNewFindings() {
    const std::size_t first = findings.size();
    TakeFindings(findings);
    if (findings.size() == first) return;
    ReorderRows([first] {
        const std::size_t shown = rows.size();
        for (std::size_t index = first; index < findings.size(); ++index) rows.push_back(index);
        const auto added = rows.begin() + static_cast<std::ptrdiff_t>(shown);
        std::sort(added, rows.end(), RowBefore);
        // The first new row goes where the first row after it stood.
        const auto firstChanged = std::lower_bound(rows.begin(), added, *added, RowBefore) - rows.begin();
        std::inplace_merge(rows.begin(), added, rows.end(), RowBefore);
        return static_cast<std::size_t>(firstChanged);
    });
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

// Shows the audit just started: an empty list, the files' names, progress.
void ShowStarted() {
    SendMessageW(list, LVM_SETITEMCOUNT, 0, 0);
    findings.clear();
    rows.clear();
    sharedBy.clear();
    fileNames.clear();
    for (const std::wstring& path : AuditedPaths()) fileNames.push_back(ShownName(path));
    reportHead.clear();
    SetText(summaryText, L"");
    SetText(filesBox, L"");
    SendMessageW(progressBar, PBM_SETPOS, 0, 0);
    EnableControls(true);
    ShowProgress();
}

void Start(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    if (AuditRunning()) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    StartAudit(window, paths);
    ShowStarted();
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

// Names, for each reused password, the entries that share it, in the
// report's words, once all are listed.
void NameSharedPasswords() {
    std::unordered_map<std::uint64_t, std::vector<std::string>> names;
    for (const ListedFinding& finding : findings)
        if (finding.group == ReportGroup::Reused) names[finding.reuseGroup].push_back(Utf8(finding.entry));
    for (const auto& shared : names) sharedBy[shared.first] = Text(ReusedGroupText(shared.second));
    if (!names.empty()) InvalidateRect(list, nullptr, FALSE);
}

void OnAuditDone() {
    const AuditOutcome outcome = FinishAudit();
    ListNewFindings();
    NameSharedPasswords();
    const std::string status = StatusText(outcome), summary = SummaryText(outcome), files = FilesText(outcome);
    SetText(summaryText, Text(summary));
    SetText(filesBox, WithCrLf(files));
    // What was not judged closes the report, as qelvo-cli's.
    reportHead = WithCrLf(status + "\n" + summary + "\n" + files + NotJudgedText() + "\n");
    SendMessageW(progressBar, PBM_SETPOS, outcome.cancelled ? 0 : ProgressSteps, 0);
    auditStatus = status;
    SetText(statusText, Text(status));
    EnableControls(false);
    if (!findings.empty() && GetFocus() == GetDlgItem(window, IDC_OPEN))
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
}

void OnOpen() {
    const std::wstring filter = Text(_("Password manager exports")) + L" (*.csv;*.json;*.xml;*.txt;*.1pux;*.zip)" +
                                L'\0' + L"*.csv;*.json;*.xml;*.txt;*.1pux;*.zip" + L'\0' + Text(_("All files")) +
                                L" (*.*)" + L'\0' + L"*.*" + L'\0';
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
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < ColumnCount; ++column)
            report += (column > 0 ? L"\t" : L"") + CellText(RowFinding(row), column);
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

// Checks the password in the field, says what it is, and leaves the field
// empty and focused for the next one.
void OnCheck() {
    const std::string answer = CheckFieldPassword(checkField);
    if (answer.empty()) return;
    SetText(IDC_CHECK_ANSWER, Text(answer));
    SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(checkField), TRUE);
}

// The field's notifications: Enter checks while it has the focus (its
// button is then the default one); the button works when there is
// something to check.
void OnCheckFieldNotice(WORD code) {
    switch (code) {
        case EN_SETFOCUS: SendMessageW(window, DM_SETDEFID, IDC_CHECK, 0); break;
        case EN_KILLFOCUS: SendMessageW(window, DM_SETDEFID, IDC_OPEN, 0); break;
        case EN_CHANGE: EnableWindow(GetDlgItem(window, IDC_CHECK), GetWindowTextLengthW(checkField) > 0); break;
        default: break;
    }
}

// A password pasted into the field is checked at once, once the paste is
// done.
LRESULT CALLBACK CheckFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    const LRESULT result = DefSubclassProc(field, message, wParam, lParam);
    if (message == WM_PASTE) PostMessageW(window, WM_CHECK_PASTED, 0, 0);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(field, CheckFieldProc, id);
    return result;
}

// Escape cancels a running audit; otherwise it closes the window, as the
// close button does.
void OnCancel() {
    if (AuditRunning())
        CancelAudit();
    else
        DestroyWindow(window);
}

void OnCommand(WORD id, WORD code) {
    switch (id) {
        case IDC_CHECK_FIELD: OnCheckFieldNotice(code); break;
        case IDC_CHECK: OnCheck(); break;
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
        case LVN_ODFINDITEMW: return FindRow(reinterpret_cast<const NMLVFINDITEMW&>(note));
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
    limits.ptMinTrackSize.y = Y(265);
}

void OnInitDialog(HWND dialog) {
    window = dialog;
    list = GetDlgItem(dialog, IDC_LIST);
    progressBar = GetDlgItem(dialog, IDC_PROGRESS);
    statusText = GetDlgItem(dialog, IDC_STATUS);
    summaryText = GetDlgItem(dialog, IDC_SUMMARY);
    filesBox = GetDlgItem(dialog, IDC_FILES);
    checkField = GetDlgItem(dialog, IDC_CHECK_FIELD);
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
        {IDC_CHECK_LABEL, _("Check one &password:")},
        {IDC_CHECK, _("Chec&k")},
        {IDC_CHECK_ANSWER, _("Type a password and press Enter, or paste one: it is checked here, then wiped from the "
                             "field and from memory, never kept.")},
        {IDC_LIST_LABEL, _("&Entries to change:")},
        {IDC_FILES_LABEL, _("&Files:")},
        {IDCANCEL, _("Close")},
    };
    for (const auto& text : texts) SetText(text.id, Text(text.text));
    // Two sentences: a space between them in English, none in Chinese.
    SetText(IDC_ADVICE, Text(FormatText(_("%s %s"), {_("Change the passwords listed in your password manager, then "
                                                       "delete the export: it holds every password in clear."),
                                                     NotJudgedText()})));
    SendMessageW(progressBar, PBM_SETRANGE32, 0, ProgressSteps);
    PrepareField(checkField);
    SetWindowSubclass(checkField, CheckFieldProc, 0, 0);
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
        case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
        case WM_NOTIFY:
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, OnNotify(*reinterpret_cast<const NMHDR*>(lParam)));
            return TRUE;
        case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return TRUE;
        case WM_AUDIT_PROGRESS:
            ListNewFindings();
            ShowProgress();
            return TRUE;
        case WM_AUDIT_DONE: OnAuditDone(); return TRUE;
        case WM_CHECK_PASTED: OnCheck(); return TRUE;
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

HWND CreateAuditWindow() {
    HWND dialog = CreateDialogParamW(appInstance, MAKEINTRESOURCEW(IDD_AUDIT), nullptr, AuditWindowProc, 0);
    if (!dialog) return nullptr;
    if (!AuditedPaths().empty()) {
        ShowStarted();
        TellWindow(dialog);
    }
    ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

// Ctrl+C copies the report, except in the files box, where it copies the
// text selected there; Ctrl+O opens.
bool TranslateShortcut(MSG& message) {
    if (!window || (message.hwnd == filesBox && message.message == WM_KEYDOWN && message.wParam == 'C')) return false;
    return TranslateAcceleratorW(window, shortcuts, &message) != 0;
}
