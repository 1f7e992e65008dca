#include "audit_window/audit_run.h"

#include <atomic>
#include <memory>
#include <new>

#include "audit/reason_words.h"
#include "audit_window/wide_text.h"
#include "exports/export_formats.h"
#include "i18n/catalogue.h"
#include "io/io.h"
#include "io/printable.h"

namespace {

// The records not read that are named one by one; the rest are counted.
constexpr std::size_t UnreadableShown = 100;
// Milliseconds between two progress messages at least: one a second shows
// the progress, and each repaint of the window is work taken from the audit
// (under Wine, also of the X server and the wineserver). Measured under
// Wine on a busy machine, four a second made the audit a quarter slower
// than qelvo-cli's; one, 3%.
constexpr ULONGLONG ProgressInterval = 1000;
// Entries between two looks at the clock: the worker's own count goes out
// to the window's thread only then, so that an entry costs no atomic
// operation (a 64-bit one is a loop of cmpxchg8b on 32-bit x86).
constexpr std::uint64_t EntriesBetweenReports = 256;

// Set by the window's thread before the worker starts, read by the worker.
std::vector<std::wstring> paths;
HANDLE worker;
// The window told, once it is known (windowKnown set).
std::atomic<HWND> notified;
HANDLE windowKnown;
bool startFailed;  // the worker could not be started: the window is told at once

// Shared while the worker runs.
std::atomic<bool> cancelRequested, progressPosted;
std::atomic<std::uint64_t> bytesRead, bytesTotal, entriesDone;
SRWLOCK listedLock = SRWLOCK_INIT;
std::vector<ListedFinding> listedSoFar;  // under listedLock

// The worker's own; read by the window's thread once it has ended.
AuditOutcome outcome;
ULONGLONG lastPosted;

// Posts a progress message unless one is waiting or one went out just now:
// the window's queue never fills, however fast the entries come. Before the
// window is made there is none to show it.
void ReportProgress() {
    const ULONGLONG now = GetTickCount64();
    HWND window = notified.load(std::memory_order_relaxed);
    if (!window || now - lastPosted < ProgressInterval || progressPosted.exchange(true)) return;
    lastPosted = now;
    PostMessageW(window, WM_AUDIT_PROGRESS, 0, 0);
}

// A file as the reader pulls it, in turn or at offsets (a zip): counted, and
// failing once the audit is cancelled. The bytes go straight into the
// reader's buffer; nothing here keeps them.
class WatchedSource final : public InputSource, private InputAtOffsets {
public:
    explicit WatchedSource(InputSource& file) : file_(file) {}

    long Read(char* buffer, std::size_t size, std::string& error) override {
        if (cancelRequested) {
            error = _("cancelled");
            return -1;
        }
        return Counted(file_.Read(buffer, size, error));
    }

    InputAtOffsets* AtOffsets() override {
        offsets_ = file_.AtOffsets();
        return offsets_ ? this : nullptr;
    }

private:
    std::uint64_t Size() const override { return offsets_->Size(); }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::string& error) override {
        if (cancelRequested) {
            error = _("cancelled");
            return -1;
        }
        return Counted(offsets_->ReadAt(offset, buffer, size, error));
    }

    long Counted(long count) {
        if (count > 0) bytesRead += static_cast<std::uint64_t>(count);
        ReportProgress();
        return count;
    }

    InputSource& file_;
    InputAtOffsets* offsets_ = nullptr;
};

// Keeps what the list shows of each finding to change, and names the
// records not read. The findings come once reuse is known, at the end of
// the audit; the entries are counted for the progress as they are judged.
class Lister final : public AuditListener {
public:
    void Finding(const AuditFile&, const AuditFinding& finding) override {
        const ReportGroup group = GroupOf(finding);
        if (group == ReportGroup::NotMade) return;
        const PasswordVerdict& judgement = finding.judgement;
        const bool identified = MakerIdentified(judgement);
        std::string detail;
        if (group != ReportGroup::Reused)
            detail = identified     ? MadeWhenText(judgement.firstTick)
                     : finding.weak ? WeakReasonText(finding)
                                    : WeaknessText(finding.length, finding.classes);
        for (const std::string& also : AlsoTexts(finding, group))
            detail = detail.empty() ? also : FormatText(_("%s; %s"), {detail, also});
        ListedFinding listed{group,
                             finding.history,
                             judgement.verdict == Verdict::Made,
                             finding.file,
                             finding.line,
                             Wide(Printable(std::string(finding.entry))),
                             Wide(Printable(std::string(finding.username))),
                             Wide(detail),
                             identified ? judgement.firstTick : judgement.expectedCoincidences,
                             finding.reuseGroup};
        AcquireSRWLockExclusive(&listedLock);
        listedSoFar.push_back(std::move(listed));
        ReleaseSRWLockExclusive(&listedLock);
    }

    void Judged(const AuditFile&) override {
        if (++entries_ % EntriesBetweenReports == 0) {
            entriesDone.store(entries_, std::memory_order_relaxed);
            ReportProgress();
        }
    }

    void Malformed(const AuditFile& file, const Reason& reason) override {
        if (outcome.unreadable.size() < UnreadableShown)
            outcome.unreadable.push_back(FormatText(
                _("%s: %s"), {FileLine(file.name, reason.line), ReasonText(reason, ReasonAudience::Window)}));
        else
            ++outcome.unreadableLeftOut;
    }

    void FileDone(const AuditFile&) override { entriesDone.store(entries_, std::memory_order_relaxed); }

private:
    std::uint64_t entries_ = 0;
};

DWORD WINAPI RunAudit(LPVOID) {
    try {
        AuditSettings settings;
        Lister lister;
        Auditor auditor(settings, lister);
        try {
            for (const std::wstring& path : paths) {
                const std::string name = Utf8(ShownName(path));
                std::string error;
                std::unique_ptr<ByteSource> file;
                if (cancelRequested) {
                    auditor.Unopened(name, _("cancelled"));
                } else if (!(file = OpenInputFile(Utf8(path), error))) {
                    auditor.Unopened(name, error);
                } else {
                    WatchedSource source(*file);
                    auditor.Audit(name, source);
                }
            }
            auditor.Finish();
        } catch (const std::bad_alloc&) {
            // The findings held so far are listed all the same, their reuse unknown.
            outcome.failure = _("out of memory");
            auditor.HandOnHeld();
        }
        outcome.files = auditor.Files();
        outcome.totals = auditor.Totals();
        outcome.reuseChecked = auditor.ReuseChecked();
        outcome.reuseComplete = auditor.ReuseComplete();
    } catch (const std::bad_alloc&) {
        outcome.failure = _("out of memory");
    } catch (...) {
        outcome.failure = _("internal error");
    }
    outcome.cancelled = cancelRequested;
    WaitForSingleObject(windowKnown, INFINITE);
    PostMessageW(notified, WM_AUDIT_DONE, 0, 0);
    return 0;
}

std::uint64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}  // namespace

std::wstring ShownName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool StartAudit(HWND window, const std::vector<std::wstring>& files) {
    if (worker) return false;
    if (!windowKnown) windowKnown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    notified = window;
    if (window)
        SetEvent(windowKnown);
    else
        ResetEvent(windowKnown);
    startFailed = false;
    paths = files;
    outcome = AuditOutcome();
    listedSoFar.clear();
    cancelRequested = false;
    progressPosted = false;
    lastPosted = 0;
    bytesRead = 0;
    entriesDone = 0;
    std::uint64_t total = 0;
    for (const std::wstring& path : paths) total += FileSize(path);
    bytesTotal = total;
    worker = windowKnown ? CreateThread(nullptr, 0, RunAudit, nullptr, 0, nullptr) : nullptr;
    if (!worker) {
        outcome.failure = _("cannot start the audit");
        startFailed = true;
        if (window) PostMessageW(window, WM_AUDIT_DONE, 0, 0);
    }
    return true;
}

void TellWindow(HWND window) {
    notified = window;
    if (windowKnown) SetEvent(windowKnown);
    if (startFailed) PostMessageW(window, WM_AUDIT_DONE, 0, 0);
}

const std::vector<std::wstring>& AuditedPaths() { return paths; }

bool AuditRunning() { return worker != nullptr; }

void CancelAudit() { cancelRequested = true; }

void TakeFindings(std::vector<ListedFinding>& listed) {
    progressPosted = false;  // the window is taking this message's news
    AcquireSRWLockExclusive(&listedLock);
    for (ListedFinding& finding : listedSoFar) listed.push_back(std::move(finding));
    listedSoFar.clear();
    ReleaseSRWLockExclusive(&listedLock);
}

AuditProgress CurrentProgress() { return {bytesRead, bytesTotal, entriesDone}; }

AuditOutcome FinishAudit() {
    if (worker) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
        worker = nullptr;
    }
    return std::move(outcome);
}

std::string StatusText(const AuditOutcome& outcome) {
    if (outcome.cancelled) return _("Cancelled: the list holds the entries read before.");
    if (!outcome.failure.empty()) return _("The audit stopped short.");
    return StatusText(FilesNotRead(outcome.files), outcome.totals, ReasonsShown::Below, outcome.reuseComplete);
}

// The summary's lines in qelvo-cli's words: the totals, then each file.
std::string SummaryText(const AuditOutcome& outcome) {
    std::string text;
    for (const std::string& counts :
         CountsTexts(outcome.totals, FilesNotRead(outcome.files), outcome.reuseChecked, outcome.reuseComplete))
        text += (text.empty() ? "" : "\n") + counts;
    return text;
}

std::string FilesText(const AuditOutcome& outcome) {
    std::string text;
    for (const AuditFile& file : outcome.files) {
        if (file.state == AuditFile::State::Read) {
            text += FileReadText(file);
        } else {
            if (file.state == AuditFile::State::Failed) {
                text += FormatText(_("%s: %s"), {file.name, Printable(file.error)});
            } else {
                text += FormatText(_("%s: %s"), {FileLine(file.name, file.reason.line),
                                                 ReasonText(file.reason, ReasonAudience::Window)});
            }
        }
        text += "\n";
    }
    for (const std::string& unreadable : outcome.unreadable) text += unreadable + "\n";
    if (outcome.unreadableLeftOut > 0)
        text +=
            FormatText(P_("and %s more unreadable record", "and %s more unreadable records", outcome.unreadableLeftOut),
                       {std::to_string(outcome.unreadableLeftOut)}) +
            "\n";
    if (!outcome.failure.empty()) text += outcome.failure + "\n";
    return text;
}
