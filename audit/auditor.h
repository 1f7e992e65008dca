// The audit of password managers' exports: each entry's password judged
// made by Qelvo, possibly made, or not; its strength estimated (zxcvbn,
// where the build has it); the current passwords several entries share
// found; and what was read of each input. Reads through the export readers
// and judges through the search; it writes nothing itself: a listener gets
// each finding, for qelvo-cli's report or a window's list.
//
// Whether a password is reused is known only once every entry that may share
// it has been read: the auditor holds its findings (in a bounded store) and
// hands them on, in input order, once that is known: at Finish(), or when the
// store is full, after which reuse is no longer looked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audit/strength.h"
#include "base/function_ref.h"
#include "exports/export_reader.h"
#include "search/verdict.h"

class ReuseFinder;

struct AuditSettings {
    ExportFormat format = ExportFormat::Detect;        // forced, or told from each input
    std::string column;                                // the CSV column of the passwords, or empty
    NameEncoding encoding = NameEncoding::Auto;        // of names and usernames in CSV exports
    std::uint32_t firstTick = 0, lastTick = LastTick;  // the ticks searched
    // Whether a finding carries its password (what the readers keep of it),
    // for a report that shows them; otherwise AuditFinding::password is empty.
    bool keepPasswords = false;
};

// One entry, judged.
struct AuditFinding {
    std::size_t file;  // the input's index, from 0
    std::uint64_t line;
    std::string_view entry, username;  // cut to KeptNameBytes
    // The entry has no name of its own: entry is "line N", in the user's
    // language (JSON, for programs, says it in English).
    bool namedByLine = false;
    // At most KeptPasswordBytes; empty unless AuditSettings::keepPasswords.
    std::string_view password;
    std::uint64_t length;  // the whole password's length in bytes
    bool history;          // a former password of the entry
    // The classes of the password's characters (DigitClass, ...), 0 when a
    // byte is in none of them.
    unsigned classes;
    PasswordVerdict judgement;

    std::uint64_t number = 0;  // the entry's place among all the audit's entries, from 0
    // zxcvbn's estimate of what the readers keep of the password; estimated
    // is false where the build has no estimator, and for an empty password
    // (an entry without one), which is neither weak nor reused.
    PasswordStrength strength;
    bool estimated = false;
    // Weak: under WeakBitsLimit bits by the estimate, or possible by the
    // tick-count test (some tick makes it, but too many might by chance).
    bool weak = false;
    // Reuse among the current passwords, compared by a keyed hash of what the
    // readers keep of each (the first KeptPasswordBytes) and its length.
    // Not checked for a former password, an empty one, or one past the bound.
    bool reuseChecked = false;
    std::uint64_t reused = 0;      // how many other current entries have the same password
    std::uint64_t reuseGroup = 0;  // when reused: the number of the first entry that has it
};

struct AuditCounts {
    std::uint64_t entries = 0, made = 0, possible = 0, notMade = 0;  // current passwords, by verdict
    std::uint64_t weak = 0, reused = 0;                              // current passwords, weak; shared
    std::uint64_t former = 0, formerMade = 0, formerPossible = 0;    // former passwords, by verdict
    std::uint64_t formerWeak = 0;
    std::uint64_t unreadable = 0;  // malformed records
    std::uint64_t notLogins = 0;   // records that are no logins (notes, cards, ...), skipped

    void Add(const AuditCounts& other);
};

// What was read of one input.
struct AuditFile {
    enum class State {
        Read,     // to its end
        Refused,  // no reader takes it: reason (at reason.line, 0 for the whole input)
        Failed,   // it could not be opened or read: error
    };
    std::string name;  // as reports show it
    ExportFormat format = ExportFormat::Detect;
    AuditCounts counts;
    State state = State::Read;
    Reason reason;      // of a refused file, for each front end to word (audit/reason_words.h)
    std::string error;  // of a failed file: the system's words
};

class AuditListener {
public:
    virtual ~AuditListener() = default;
    // Every entry, in input order, once its reuse is known (see above).
    virtual void Finding(const AuditFile& file, const AuditFinding& finding) = 0;
    // Each entry as soon as it is judged, for a progress report.
    virtual void Judged(const AuditFile& file) { static_cast<void>(file); }
    // A record that could not be read; the rest of the input is still read.
    virtual void Malformed(const AuditFile& file, const Reason& reason) = 0;
    // After each input: read, refused or failed.
    virtual void FileDone(const AuditFile& file) = 0;
};

class Auditor {
public:
    // Held findings take at most this many bytes; then reuse is settled
    // among the entries so far, they are handed on, and later entries are
    // handed on as they are judged, their reuse not checked.
    static constexpr std::size_t HeldBytesLimit = std::size_t{32} << 20;

    Auditor(const AuditSettings& settings, AuditListener& listener, std::size_t heldBytesLimit = HeldBytesLimit);
    ~Auditor();
    Auditor(const Auditor&) = delete;
    Auditor& operator=(const Auditor&) = delete;

    // Reads one input to its end and judges each entry. A source that fails
    // makes the file Failed with the source's reason.
    const AuditFile& Audit(const std::string& name, InputSource& source);
    // An input that could not be opened, with the system's reason.
    const AuditFile& Unopened(const std::string& name, const std::string& error);
    // After the last input: settles reuse and hands on every finding held.
    // Only then are the counts of reused passwords complete.
    void Finish();
    // When memory ran out: hands on the findings held, reuse not checked,
    // allocating nothing itself. What the listener could not take (it threw)
    // stays held, for ForEachHeld.
    void HandOnHeld();
    // The findings still held, in order, reuse not checked; allocates nothing.
    void ForEachHeld(FunctionRef<void(const AuditFile&, const AuditFinding&)> visit) const;

    const std::vector<AuditFile>& Files() const { return files_; }
    AuditCounts Totals() const;
    // Whether every input was read whole, without a malformed record.
    bool AllRead() const;

    // Whether this build estimates strength (zxcvbn); where not, weak means
    // possible by the tick-count test only.
    static bool EstimatesStrength();
    // How many current passwords were compared for reuse, and whether that
    // was every one (no bound reached).
    std::uint64_t ReuseChecked() const { return reuseChecked_; }
    bool ReuseComplete() const { return reuseComplete_; }

private:
    class Judge;
    class Held;
    class Estimator;
    class Source;
    struct Record;

    // Counts a judged finding, holds it, notes it for reuse and queues its estimate.
    void Hold(const AuditFinding& finding, AuditFile& file);
    void CountWeak(const Record& record);
    // Takes the oldest estimate into its finding; an estimate into a finding.
    void TakeEstimate();
    void SetStrength(Record& record, const PasswordStrength& strength);
    // Finds the reused passwords among the findings held, and stops looking.
    void SettleReuse();
    // Hands on the findings at the front whose reuse and strength are known.
    void HandOnReady();

    const AuditSettings& settings_;
    AuditListener& listener_;
    std::vector<AuditFile> files_;
    std::unique_ptr<Held> held_;
    std::unique_ptr<ReuseFinder> reuse_;  // while reuse is looked for
    std::unique_ptr<Estimator> estimator_;
    std::uint64_t entries_ = 0;     // numbers the findings
    std::uint64_t handedOn_ = 0;    // the number of the first finding held
    std::uint64_t estimateAt_ = 0;  // the number of the finding the oldest estimate is for, or before it
    std::uint64_t reuseChecked_ = 0;
    bool reuseComplete_ = true;
};

// The classes of a text's bytes, 0 when one is in no class.
unsigned ClassesOfText(std::string_view text);
