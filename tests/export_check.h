// Reading an export as the tests and the fuzz targets do: collects what an
// ExportReader hands on, reads one text whole or in pieces of any sizes, and
// checks the properties that every reading of any text must keep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "audit/reason_words.h"
#include "exports/export_reader.h"
#include "reason_check.h"

struct ReadEntry {
    std::string entry, username, password, alternative;
    std::uint64_t line = 0;
    bool history = false;
    std::uint64_t passwordLength = 0;

    bool operator==(const ReadEntry& other) const {
        return entry == other.entry && username == other.username && password == other.password &&
               alternative == other.alternative && line == other.line && history == other.history &&
               passwordLength == other.passwordLength;
    }
};

struct ReadMalformed {
    std::uint64_t line = 0;
    std::string reason;

    bool operator==(const ReadMalformed& other) const { return line == other.line && reason == other.reason; }
};

struct ReadOutcome {
    ExportFormat format = ExportFormat::Detect;
    bool json = false;  // read as JSON, from a zip or not
    bool zip = false;   // read from a zip's member: its lines are the member's
    std::vector<ReadEntry> entries;
    std::vector<ReadMalformed> malformed;
    std::vector<std::string> refusals;
    std::vector<std::uint64_t> notLogins;    // the line of each record that is no login
    std::vector<std::uint64_t> recordLines;  // the line of each entry, malformed record and record that is no login,
                                             // in the order handed on
    std::vector<Reason> reasons;             // of the malformed records and the refusal, as data

    bool operator==(const ReadOutcome& other) const {
        return format == other.format && json == other.json && entries == other.entries &&
               malformed == other.malformed && refusals == other.refusals && notLogins == other.notLogins &&
               recordLines == other.recordLines;
    }
};

class CollectingSink final : public ExportSink {
public:
    // column: the column given, which a few reasons name.
    explicit CollectingSink(ReadOutcome& outcome, std::string_view column = {}) : outcome_(outcome), column_(column) {}

    void Entry(const ExportEntry& entry) override {
        // An entry without a name is named by its line, as the audit names it.
        const std::string name = entry.entry.empty() ? "line " + std::to_string(entry.line) : std::string(entry.entry);
        outcome_.entries.push_back(ReadEntry{name, std::string(entry.username), std::string(entry.password),
                                             std::string(entry.alternative), entry.line, entry.history,
                                             entry.passwordLength});
        outcome_.recordLines.push_back(entry.line);
    }
    // Reasons in the command line's English words.
    void Malformed(const Reason& reason) override {
        outcome_.malformed.push_back(ReadMalformed{reason.line, EnglishReasonText(reason, column_)});
        outcome_.recordLines.push_back(reason.line);
        outcome_.reasons.push_back(reason);
    }
    void NotLogin(std::uint64_t line) override {
        outcome_.notLogins.push_back(line);
        outcome_.recordLines.push_back(line);
    }
    // "LINE: reason", or the reason alone for the input as a whole.
    void Refused(const Reason& reason) override {
        outcome_.refusals.push_back((reason.line > 0 ? std::to_string(reason.line) + ": " : std::string()) +
                                    EnglishReasonText(reason, column_));
        outcome_.reasons.push_back(reason);
    }

private:
    ReadOutcome& outcome_;
    std::string column_;
};

// A text handed out in pieces of the given sizes, taken in turn (all of it
// at once when there are none), as a pipe may hand it out.
class PiecesSource final : public InputSource {
public:
    PiecesSource(std::string_view text, const std::vector<std::size_t>& pieceSizes)
        : text_(text), pieceSizes_(pieceSizes) {}

    long Read(char* buffer, std::size_t size, std::string&) override {
        std::size_t count = std::min(size, text_.size() - offset_);
        if (!pieceSizes_.empty())
            count = std::min(count, std::max<std::size_t>(pieceSizes_[turn_++ % pieceSizes_.size()], 1));
        std::copy_n(text_.data() + offset_, count, buffer);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    std::string_view text_;
    const std::vector<std::size_t>& pieceSizes_;
    std::size_t offset_ = 0, turn_ = 0;
};

// Reads the text through an ExportReader, in pieces of the given sizes,
// its names in the encoding given.
inline ReadOutcome ReadExport(std::string_view text, ExportFormat format = ExportFormat::Detect,
                              std::string_view column = {}, const std::vector<std::size_t>& pieceSizes = {},
                              NameEncoding encoding = NameEncoding::Auto) {
    ReadOutcome outcome;
    CollectingSink sink(outcome, column);
    ExportReader reader(format, column, sink);
    reader.SetNameEncoding(encoding);
    PiecesSource source(text, pieceSizes);
    std::string error;
    reader.Read(source, error);
    outcome.format = reader.Format();
    const ExportFormatInfo* row = ExportFormatRow(reader.Format());
    outcome.zip = row && row->kind == ExportKind::Zip;
    if (outcome.zip) row = ExportFormatRow(row->zip.reads);
    outcome.json = row && row->kind == ExportKind::Json;
    return outcome;
}

// Sizes from 1 to maxPiece, drawn from the seed, that add up to at least total.
inline std::vector<std::size_t> RandomPieceSizes(std::size_t total, std::uint32_t seed, std::size_t maxPiece) {
    std::mt19937 random(seed);
    std::vector<std::size_t> sizes;
    for (std::size_t sum = 0; sum < total;) {
        const std::size_t size = 1 + random() % std::max<std::size_t>(maxPiece, 1);
        sizes.push_back(size);
        sum += size;
    }
    return sizes;
}

// The number of physical lines: line ends, and a last line without one.
inline std::uint64_t PhysicalLines(std::string_view text) {
    const auto ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The lines an XML parser can name: a line ends at LF, CR LF or CR, and the
// end of the text after a last line end is on a line of its own.
inline std::uint64_t XmlLines(std::string_view text) {
    std::uint64_t ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        ends += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    return ends + 1;
}

// How often what occurs in the text.
inline std::uint64_t Occurrences(std::string_view text, std::string_view what) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The most entries any reading of the text can hand on, counted without
// reading it: a JSON export's entry is an object (an item's login, or one of
// its former passwords); a KeePass XML export's is an Entry element (an
// entry, or a former state of it); a CSV record starts on a line of its own
// after the header, if it has one; a password of Lines is a line.
inline std::uint64_t RecordBound(std::string_view text, const ReadOutcome& outcome) {
    if (outcome.json) return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '{'));
    if (outcome.format == ExportFormat::KeePassXml) return Occurrences(text, "<Entry");
    const std::uint64_t lines = PhysicalLines(text);
    const ExportFormatInfo* row = ExportFormatRow(outcome.format);
    if (outcome.format == ExportFormat::Lines || (row && row->csv.quirks.find == CsvFind::Positions)) return lines;
    return lines > 0 ? lines - 1 : 0;
}

// Empty when the outcome of reading the text keeps what every reading must
// keep; otherwise the first property it breaks.
inline std::string CheckExportOutcome(std::string_view text, const ReadOutcome& outcome) {
    if (outcome.format == ExportFormat::Detect && outcome.refusals.empty()) return "no format chosen, nor refused";
    if (outcome.refusals.size() > 1) return "refused more than once";
    // A JSON export is read as it comes: one broken part of the way through
    // is refused after the items before the break; so is a zip whose member
    // is damaged.
    if (!outcome.refusals.empty() && !outcome.json && !outcome.zip &&
        (!outcome.entries.empty() || !outcome.malformed.empty()))
        return "entries or malformed records beside a refusal";
    for (const Reason& reason : outcome.reasons)
        if (std::string shown = ReasonShowsInput(reason, text); !shown.empty()) return shown;
    for (const ReadEntry& entry : outcome.entries)
        if (entry.password.empty()) return "an entry without a password";
    // The text of a zip is compressed: its member's records are not counted here.
    if (outcome.zip) return {};
    const std::uint64_t bound = RecordBound(text, outcome);
    if (outcome.entries.size() > bound)
        return std::to_string(outcome.entries.size()) + " entries from at most " + std::to_string(bound) + " records";
    // An XML export's malformed records are at most one for each entry and
    // the one that ends the reading.
    const bool xml = outcome.format == ExportFormat::KeePassXml;
    const std::uint64_t lines = xml ? XmlLines(text) : PhysicalLines(text);
    if (!outcome.json && outcome.recordLines.size() > bound + (xml ? bound + 1 : 0))
        return std::to_string(outcome.recordLines.size()) + " entries and other records from at most " +
               std::to_string(bound) + " records";
    for (std::size_t i = 0; i < outcome.recordLines.size(); ++i) {
        const std::uint64_t line = outcome.recordLines[i];
        if (line < 1 || line > std::max<std::uint64_t>(lines, 1))
            return "line " + std::to_string(line) + " out of the text";
        // CSV records and lines follow one another line by line; the entries
        // of one JSON item share its line, and XML elements may share one.
        if (i > 0 && (outcome.json || xml ? line < outcome.recordLines[i - 1] : line <= outcome.recordLines[i - 1]))
            return "line " + std::to_string(line) + " after line " + std::to_string(outcome.recordLines[i - 1]);
    }
    for (const ReadEntry& entry : outcome.entries) {
        if (entry.password.empty()) return "an entry without a password";
        if (entry.password.size() != entry.passwordLength &&
            !(entry.password.size() == KeptPasswordBytes && entry.passwordLength > KeptPasswordBytes))
            return "a password that is neither whole nor its first KeptPasswordBytes";
        if (entry.history && !outcome.json && !xml) return "a history entry outside JSON and XML";
        if (!entry.alternative.empty() &&
            (outcome.format != ExportFormat::LastPass || entry.alternative == entry.password))
            return "an alternative that is not a decoded LastPass password";
    }
    for (const ReadMalformed& malformed : outcome.malformed)
        if (malformed.reason.empty()) return "a malformed record without a reason";
    for (const Reason& reason : outcome.reasons)
        if (std::string shown = ReasonShowsInput(reason, text); !shown.empty()) return shown;
    return {};
}
