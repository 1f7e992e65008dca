// The audit the window runs: one at a time, on a thread of its own, through
// the audit library. The window's thread starts and cancels it, takes the
// findings to list as they come, and what was read at the end. The worker
// only posts messages to the window, so that neither thread waits for the
// other while the audit runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audit/auditor.h"
#include "audit/plain_words.h"

// Posted to the window: the progress (at most one waiting, at most one a
// second), and the end.
constexpr UINT WM_AUDIT_PROGRESS = WM_APP + 1;
constexpr UINT WM_AUDIT_DONE = WM_APP + 2;

// A finding the list shows: an entry to change, in the first group that
// holds it. It holds no password; the entry's name and username are as the
// readers cut them (KeptNameBytes), printable.
struct ListedFinding {
    ReportGroup group;
    bool history;      // a former password
    bool made;         // made by Qelvo
    std::size_t file;  // the index of its file in the paths audited
    std::uint64_t line;
    std::wstring entry, username;
    // When the password was made, or why it is weak, then its other
    // findings ("also reused in 3 entries"); empty for a reused password,
    // whose entries are named by the window once all are known.
    std::wstring detail;
    double order;              // orders the details: the tick that made it, or E
    std::uint64_t reuseGroup;  // of a reused password: the number of the first entry that has it
};

struct AuditProgress {
    std::uint64_t bytesRead, bytesTotal, entries;
};

// What was read, once the worker has ended.
struct AuditOutcome {
    std::vector<AuditFile> files;
    AuditCounts totals;
    std::uint64_t reuseChecked = 0;  // Auditor::ReuseChecked(), ReuseComplete()
    bool reuseComplete = true;
    std::vector<std::string> unreadable;  // "name:line: reason" of records not read, the first ones
    std::uint64_t unreadableLeftOut = 0;  // and how many more there were
    std::string failure;                  // why the audit stopped short, or empty
    bool cancelled = false;
};

// The name a file is shown by: its path's last part.
std::wstring ShownName(const std::wstring& path);

// Starts auditing the files (full paths), telling window. The window may be
// yet to be made (nullptr), so that the audit of the files a program starts
// with runs while it makes its window: the worker then holds what it has to
// say until TellWindow. False when an audit is running.
bool StartAudit(HWND window, const std::vector<std::wstring>& paths);
void TellWindow(HWND window);
// The files of the last audit started.
const std::vector<std::wstring>& AuditedPaths();
bool AuditRunning();
// Asks the worker to stop: the file being read fails as cancelled, the rest
// are not read.
void CancelAudit();
// Moves the findings listed since the last call to the end of listed.
void TakeFindings(std::vector<ListedFinding>& listed);
AuditProgress CurrentProgress();
// The outcome in qelvo-cli's words: what it comes to (StatusText); the
// totals; then each file read (its format and entries), refused or not read
// (with the reason), and the records not read. Lines end in LF.
std::string StatusText(const AuditOutcome& outcome);
std::string SummaryText(const AuditOutcome& outcome);
std::string FilesText(const AuditOutcome& outcome);

// Waits for the worker to end (at once after WM_AUDIT_DONE) and gives what
// it read.
AuditOutcome FinishAudit();
