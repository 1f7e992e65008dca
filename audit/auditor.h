// The audit of password managers' exports: each entry's password judged
// made by Qelvo, possibly made, or not, and what was read of each input.
// Reads through the export readers and judges through the search; it writes
// nothing itself: a listener gets each finding, for qelvo-cli's report or a
// window's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exports/export_reader.h"
#include "search/verdict.h"

struct AuditSettings {
    ExportFormat format = ExportFormat::Detect;        // forced, or told from each input
    std::string column;                                // the CSV column of the passwords, or empty
    NameEncoding encoding = NameEncoding::Auto;        // of names and usernames in CSV exports
    std::uint32_t firstTick = 0, lastTick = LastTick;  // the ticks searched
};

// One entry, judged.
struct AuditFinding {
    std::size_t file;  // the input's index, from 0
    std::uint64_t line;
    std::string_view entry, username;  // cut to KeptNameBytes
    std::string_view password;         // at most KeptPasswordBytes; for --show-passwords only
    std::uint64_t length;              // the whole password's length in bytes
    bool history;                      // a former password of the entry
    // The classes of the password's characters (DigitClass, ...), 0 when a
    // byte is in none of them.
    unsigned classes;
    PasswordVerdict judgement;
};

struct AuditCounts {
    std::uint64_t entries = 0, made = 0, possible = 0, notMade = 0;  // current passwords
    std::uint64_t former = 0, formerMade = 0, formerPossible = 0;    // former passwords
    std::uint64_t unreadable = 0;                                    // malformed records
    std::uint64_t notLogins = 0;  // records that are no logins (notes, cards, ...), skipped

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
    // Every entry, in input order.
    virtual void Finding(const AuditFile& file, const AuditFinding& finding) = 0;
    // A record that could not be read; the rest of the input is still read.
    virtual void Malformed(const AuditFile& file, const Reason& reason) = 0;
    // After each input: read, refused or failed.
    virtual void FileDone(const AuditFile& file) = 0;
};

class Auditor {
public:
    Auditor(const AuditSettings& settings, AuditListener& listener);

    // Reads one input to its end and judges each entry. A source that fails
    // makes the file Failed with the source's reason.
    const AuditFile& Audit(const std::string& name, InputSource& source);
    // An input that could not be opened, with the system's reason.
    const AuditFile& Unopened(const std::string& name, const std::string& error);

    const std::vector<AuditFile>& Files() const { return files_; }
    AuditCounts Totals() const;
    // Whether every input was read whole, without a malformed record.
    bool AllRead() const;

private:
    class Judge;

    const AuditSettings& settings_;
    AuditListener& listener_;
    std::vector<AuditFile> files_;
};

// The classes of a text's bytes, 0 when one is in no class.
unsigned ClassesOfText(std::string_view text);
