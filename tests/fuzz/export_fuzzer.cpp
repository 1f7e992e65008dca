// One export reader of --audit over any input, its format forced: the one
// each target names in FuzzedExport (export_target.cpp), so that this file is
// compiled once for all of them. Properties:
// - fed whole and in pieces of random sizes, the reader hands on the same
//   entries, malformed records and refusals, forced or detecting the format;
// - it never hands on more entries than there are records (in XML, Entry
//   start tags), each with a password (whole, or its first bytes and its
//   length) and a line of the input, in input order, and nothing after a
//   refusal;
// - no reason carries text of the input (so no password of it reaches a
//   message): only known column names and the parser's own words;
// - on an input whose records a plain parser reads (CSV and JSON), it hands
//   on exactly the names, passwords and usernames of those records (JSON:
//   with lone surrogates read as U+FFFD, the passwords' kept prefixes and
//   whole lengths), and their malformed records by line;
// - for a password that would be `made` (few enough makers expected by
//   chance), every tick and set the search names make it;
// - qelvo-cli --audit of the input counts the entries and malformed records
//   the reader hands on, and every entry it reports `made` is made by the
//   tick and classes it names, with E below 0.001.
//
// Input: two bytes seed the piece sizes and a third bounds them (1 to 256);
// the rest is the export.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "audit/reason_words.h"
#include "cli_run.h"
#include "export_target.h"
#include "exports/export_reader.h"
#include "exports/json/bitwarden_json.h"
#include "fuzz_check.h"
#include "makers_check.h"
#include "reason_check.h"
#include "reference.h"
#include "reference_csv.h"
#include "text/text_encoding.h"

namespace {

const ExportFormat& Forced = FuzzedExport.format;

struct Entry {
    std::string entry, username, password, alternative;
    std::uint64_t line;
    bool history;
    std::uint64_t passwordLength;

    auto Tied() const { return std::tie(entry, username, password, alternative, line, history, passwordLength); }
    bool operator==(const Entry& other) const { return Tied() == other.Tied(); }
};

// What a reading hands on, in order: 'E' an entry, 'M' a malformed record,
// 'R' a refusal.
struct Outcome {
    std::string events;
    std::vector<Entry> entries;
    std::vector<std::pair<std::uint64_t, std::string>> malformed;
    std::vector<std::string> refusals;
    std::vector<std::uint64_t> notLogins;  // the lines of records that are no logins
    std::vector<Reason> reasons;           // of the malformed records and the refusal, as data
    ExportFormat format = ExportFormat::Detect;
    bool json = false;  // read as JSON, from a zip or not
    bool zip = false;   // read from a zip's member: its lines and records are not the text's

    bool operator==(const Outcome& other) const {
        return events == other.events && entries == other.entries && malformed == other.malformed &&
               refusals == other.refusals && notLogins == other.notLogins && format == other.format &&
               json == other.json;
    }
};

class Collector final : public ExportSink {
public:
    explicit Collector(Outcome& outcome) : outcome_(outcome) {}
    void Entry(const ExportEntry& entry) override {
        outcome_.events += 'E';
        outcome_.entries.push_back({std::string(entry.entry), std::string(entry.username), std::string(entry.password),
                                    std::string(entry.alternative), entry.line, entry.history, entry.passwordLength});
    }
    void Malformed(const Reason& reason) override {
        outcome_.events += 'M';
        outcome_.malformed.emplace_back(reason.line, EnglishReasonText(reason));
        outcome_.reasons.push_back(reason);
    }
    void NotLogin(std::uint64_t line) override {
        outcome_.events += 'N';
        outcome_.notLogins.push_back(line);
    }
    void Refused(const Reason& reason) override {
        outcome_.events += 'R';
        outcome_.refusals.push_back(EnglishReasonText(reason));
        outcome_.reasons.push_back(reason);
    }

private:
    Outcome& outcome_;
};

// The text handed out whole, or in pieces of the sizes drawn.
class PiecesSource final : public InputSource {
public:
    PiecesSource(std::string_view text, PieceSizes* pieces) : text_(text), pieces_(pieces) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        std::size_t count = std::min(size, text_.size() - offset_);
        if (pieces_) count = std::min(count, pieces_->Next());
        std::copy_n(text_.data() + offset_, count, buffer);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    std::string_view text_;
    PieceSizes* pieces_;
    std::size_t offset_ = 0;
};

Outcome Read(std::string_view text, ExportFormat format, PieceSizes* pieces) {
    Outcome outcome;
    Collector collector(outcome);
    ExportReader reader(format, {}, collector);
    PiecesSource source(text, pieces);
    std::string error;
    reader.Read(source, error);
    outcome.format = reader.Format();
    const ExportFormatInfo* row = ExportFormatRow(reader.Format());
    outcome.zip = row && row->kind == ExportKind::Zip;
    if (outcome.zip) row = ExportFormatRow(row->zip.reads);
    outcome.json = row && row->kind == ExportKind::Json;
    return outcome;
}

std::uint64_t PhysicalLines(std::string_view text) {
    std::uint64_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

// The lines an XML parser can name: ends at LF, CR LF or CR, and the line
// after the last end.
std::uint64_t XmlLines(std::string_view text) {
    std::uint64_t ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        ends += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    return ends + 1;
}

std::uint64_t Occurrences(std::string_view text, std::string_view what) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// What every reading keeps, whatever the text.
void CheckOutcome(std::string_view text, const Outcome& outcome) {
    Require(outcome.format != ExportFormat::Detect || !outcome.refusals.empty(),
            "neither a format chosen nor the input refused");
    Require(outcome.refusals.size() <= 1, "refused more than once");
    Require(outcome.events.find('R') == std::string::npos || outcome.events.back() == 'R',
            "something handed on after a refusal");
    for (const Reason& reason : outcome.reasons)
        Require(ReasonShowsInput(reason, text).empty(), "a reason that carries text of the input");
    for (const Entry& e : outcome.entries) Require(!e.password.empty(), "an entry without a password");
    // A zip's text is its archive: the lines and records are its member's.
    if (outcome.zip) return;
    const bool xml = outcome.format == ExportFormat::KeePassXml;
    const std::uint64_t lines = xml ? XmlLines(text) : PhysicalLines(text);
    // A CSV record starts on a line of its own, after the header's; a JSON
    // entry is an object: an item's login, or one of its former passwords;
    // an XML entry is an Entry element: an entry, or a former state of it.
    std::uint64_t records = 0;
    if (outcome.json) {
        for (char c : text) records += c == '{';
    } else if (xml) {
        records = Occurrences(text, "<Entry");
    } else {
        // An export without a header (Keeper) has a record on its first line too.
        const ExportFormatInfo* row = ExportFormatRow(outcome.format);
        const bool headerless = row && row->csv.quirks.find == CsvFind::Positions;
        records = outcome.format == ExportFormat::Lines || headerless ? lines : lines > 0 ? lines - 1 : 0;
    }
    Require(outcome.entries.size() <= records, "more entries than records");
    // An XML export's malformed records: one at most for each entry, and the
    // one that ends the reading.
    if (!outcome.json)
        Require(outcome.entries.size() + outcome.malformed.size() + outcome.notLogins.size() <=
                    records + (xml ? records + 1 : 0),
                "more entries, malformed records and records that are no logins than records");
    std::uint64_t last = 0;
    std::size_t entry = 0, malformed = 0, notLogin = 0;
    for (char event : outcome.events) {
        if (event == 'R') continue;
        const std::uint64_t line = event == 'E'   ? outcome.entries[entry++].line
                                   : event == 'M' ? outcome.malformed[malformed++].first
                                                  : outcome.notLogins[notLogin++];
        Require(line >= 1 && line <= std::max<std::uint64_t>(lines, 1), "a line outside the input");
        Require(outcome.json || xml ? line >= last : line > last, "records out of input order");
        last = line;
    }
    for (const Entry& e : outcome.entries) {
        Require(!e.password.empty(), "an entry without a password");
        Require(!e.history || outcome.json || xml, "a former password outside Bitwarden's JSON and KeePass's XML");
        Require(e.password.size() == e.passwordLength ||
                    (e.password.size() == KeptPasswordBytes && e.passwordLength > KeptPasswordBytes),
                "a password neither whole nor its first KeptPasswordBytes");
        Require(e.alternative.empty() || (outcome.format == ExportFormat::LastPass && e.alternative != e.password),
                "an alternative reading that is not a decoded LastPass password");
    }
    for (const auto& m : outcome.malformed) Require(!m.second.empty(), "a malformed record without a reason");
    // No password of the input in any message: a reason holds no text of it.
    for (const Reason& reason : outcome.reasons)
        Require(ReasonShowsInput(reason, text).empty(), "a reason that carries text of the input");
}

// The column names of the forced format, lowercase: the entry's name is
// "group/title", or the title when there is no group, or nothing (the
// audit names it by its line) when both are empty.
struct Columns {
    const char* password;
    const char* usernames[2];  // the first of these not empty in a record
    const char* titles[2];     // the first of these not empty in a record
    const char* groups[2];     // the first of these in the header
    bool openEnd = false;      // RoboForm, Keeper: the last column may be missing or spread over more fields
    bool pairs = false;        // Enpass: a title, labels and values, perhaps a note
    // Keeper: no header; these are its columns, in order.
    std::vector<std::string> positions = {};
    // Zoho Vault: the password column holds lines "label:value"; these
    // labels give the password and the username.
    const char* passwordLabel = nullptr;
    const char* usernameLabel = nullptr;
};

Columns ColumnsOf(ExportFormat format) {
    switch (format) {
        case ExportFormat::KeePass: return {"password", {"login name"}, {"account"}, {}};
        case ExportFormat::Bitwarden:
            return {"login_password", {"login_username"}, {"name"}, {"folder", "collections"}};
        case ExportFormat::KeePassXC: return {"password", {"username"}, {"title"}, {"group"}};
        case ExportFormat::RoboForm: return {"pwd", {"login"}, {"name", "url"}, {"folder"}, true};
        case ExportFormat::Enpass: return {"value", {}, {}, {}, false, true};
        case ExportFormat::Keeper:
            return {
                "password",
                {"login"},
                {"title", "website address"},
                {"folder"},
                true,
                false,
                {"folder", "title", "login", "password", "website address", "notes", "shared folder", "custom fields"}};
        case ExportFormat::ZohoVault:
            return {"secretdata", {}, {"password name", "secret name"}, {}, false, false, {}, "password", "user name"};
        default: return {"password", {"username"}, {"name"}, {}};
    }
}

// Whether the fields are a manager's header: they hold every mark of a row
// of the format table.
bool IsManagersHeader(const std::vector<std::string>& fields) {
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != ExportKind::Csv || row.csv.quirks.find != CsvFind::Marks) continue;
        bool all = true;
        for (const char* mark : row.csv.marks)
            if (mark && std::none_of(fields.begin(), fields.end(),
                                     [mark](const std::string& field) { return reference::LowerAscii(field) == mark; }))
                all = false;
        if (all) return true;
    }
    return false;
}

// Zoho Vault's SecretData is kept to 64 KiB.
constexpr std::size_t LabelledCellBytes = 1 << 16;

// The value of the first line "label:value" (the label in any case) of the
// kept start of a cell of such lines, each ended by LF, a CR before it
// dropped: found, and whether it ends within what is kept.
struct Labelled {
    std::string value;
    bool found = false, whole = true;
};

Labelled FindLabelled(const std::string& cell, const std::string& label) {
    const std::string kept = cell.substr(0, LabelledCellBytes);
    Labelled result;
    for (std::size_t start = 0; start < kept.size();) {
        const std::size_t end = kept.find('\n', start);
        const bool whole = end != std::string::npos || cell.size() == kept.size();
        std::string line = kept.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? kept.size() : end + 1;
        if (whole && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > label.size() && line[label.size()] == ':' &&
            reference::LowerAscii(line.substr(0, label.size())) == label)
            return {line.substr(label.size() + 1), true, whole};
    }
    return result;
}

// A name as the report shows it: at most KeptNameBytes, cut at a character.
std::string Shown(std::string text) {
    if (text.size() <= KeptNameBytes) return text;
    std::size_t end = KeptNameBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + CutMark;
}

// A name or username field as the report holds it: as it is when it is
// UTF-8, else decoded from GB18030, the code page of Excel on a Chinese
// Windows.
std::string Decoded(const std::string& field) {
    if (IsValidUtf8(field)) return field;
    std::string utf8;
    DecodeField(field, NameEncoding::Gb18030, utf8);
    return utf8;
}

// The first of the columns that is not empty in the record.
std::string FirstOf(const std::vector<std::string>& fields, const std::size_t (&columns)[2]) {
    for (std::size_t column : columns)
        if (column < fields.size() && !fields[column].empty()) return fields[column];
    return {};
}

// Enpass: the password is the first value labelled "password" that is not
// empty, the username the first labelled "username", else "e-mail" or
// "email"; a label may start with '*', and is no more than 16 bytes.
void ReadPairs(const std::vector<std::string>& fields, std::string& password, std::string& username) {
    bool fromUsername = false;
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        const std::string& value = fields[i + 1];
        if (fields[i].size() > 16 || value.empty()) continue;
        std::string label = reference::LowerAscii(fields[i]);
        if (!label.empty() && label[0] == '*') label.erase(0, 1);
        if (label == "password" && password.empty()) password = value;
        if (label == "username" && !fromUsername) {
            username = value;
            fromUsername = true;
        }
        if ((label == "e-mail" || label == "email") && username.empty()) username = value;
    }
}

// Whether the start of the text is plainly no CSV export: a KeePass
// database, a ZIP archive, a manager's encrypted export (a PGP message),
// JSON, XML, or a first line with a NUL byte.
bool PlainlyNoCsv(std::string_view text) {
    if (text.substr(0, 4) == "\x03\xD9\xA2\x9A" || text.substr(0, 4) == "PK\x03\x04") return true;
    for (const ExportFormatInfo& row : ExportFormats()) {
        const char* encrypted = row.json.encryptedStart;
        if (encrypted && text.substr(0, std::strlen(encrypted)) == encrypted) return true;
    }
    std::string_view rest = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
    const std::size_t first = rest.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (rest[first] == '{' || rest[first] == '[' || rest[first] == '<'))
        return true;
    const std::string_view line = reference::FirstLine(text);
    return text.substr(0, static_cast<std::size_t>(line.data() - text.data()) + line.size()).find('\0') !=
           std::string_view::npos;
}

// The text as the readers see it: UTF-16 (as Utf16Detector tells it)
// decoded to UTF-8, anything else as it is.
std::string AsRead(std::string_view text) {
    std::string read;
    const auto sink = [&read](const char* bytes, std::size_t count) {
        read.append(bytes, count);
        return true;
    };
    Utf16Filter filter;
    filter.Feed(text.data(), text.size(), sink);
    filter.Finish(sink);
    return read;
}

// On any text: the names, passwords and usernames of the records the plain
// parser reads, and the malformed ones by line. The header is read with the
// first separator whose reading of the first line holds the password column.
void CheckAgainstPlainCsv(std::string_view input, const Outcome& outcome) {
    const std::string decoded = AsRead(input);
    const std::string_view text = decoded;
    if (PlainlyNoCsv(text)) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(), "an input that is no CSV not refused");
        return;
    }
    // Nothing but line ends (a lone '\r' among them is no record's byte
    // when no other byte follows): no entries, in every format.
    const std::string_view afterMark = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
    if (afterMark.find_first_not_of("\r\n") == std::string_view::npos) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty() && outcome.malformed.empty(),
                "an input of line ends alone not refused as no entries");
        return;
    }
    const Columns columns = ColumnsOf(Forced);
    const bool headerless = !columns.positions.empty();
    const std::string_view line = reference::FirstLine(text);
    char separator = 0;
    for (char candidate : {',', ';', '\t'}) {
        if ((separator && !headerless) || line.size() > HeaderBytesLimit) break;
        const std::vector<reference::CsvRecord> header = reference::CsvParser(line, false, candidate).Parse();
        if (header.size() != 1 || header[0].broken || header[0].fields.size() > HeaderFieldsLimit) continue;
        if (headerless) {
            // Without a header: another manager's header is refused; else the
            // first line is read as a record, with the first separator that
            // makes it as wide as the records, or ','.
            if (IsManagersHeader(header[0].fields)) {
                Require(outcome.refusals.size() == 1 && outcome.entries.empty(),
                        "another manager's header read as records of an export without one");
                return;
            }
            if (!separator && header[0].fields.size() + 1 >= columns.positions.size()) separator = candidate;
            continue;
        }
        for (const std::string& name : header[0].fields)
            if (reference::LowerAscii(name) == columns.password) separator = candidate;
    }
    // Without one, the input is refused, for what its header is, or read with ','.
    if (!separator && !headerless && !outcome.refusals.empty()) return;
    std::vector<reference::CsvRecord> records =
        reference::CsvParser(text, Forced == ExportFormat::KeePass, separator ? separator : ',').Parse();
    if (headerless) records.insert(records.begin(), reference::CsvRecord{0, columns.positions, false});
    std::size_t headerBytes = 0;
    for (const std::string& field : records.empty() ? std::vector<std::string>() : records[0].fields)
        headerBytes += field.size();
    if (records.empty() || records[0].broken || records[0].fields.size() > HeaderFieldsLimit ||
        headerBytes > HeaderBytesLimit) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(), "an input without a header not refused");
        return;
    }
    std::vector<std::string> names;
    for (const std::string& name : records[0].fields) names.push_back(reference::LowerAscii(name));
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    auto column = [&names](const char* name) {
        for (std::size_t i = 0; name && i < names.size(); ++i)
            if (names[i] == name) return i;
        return none;
    };
    const std::size_t password = column(columns.password);
    const std::size_t usernames[2] = {column(columns.usernames[0]), column(columns.usernames[1])};
    const std::size_t titles[2] = {column(columns.titles[0]), column(columns.titles[1])};
    const std::size_t type = Forced == ExportFormat::Bitwarden ? column("type") : none;
    std::size_t group = none;
    for (const char* name : columns.groups)
        if (name && group == none) group = column(name);
    if (password == none) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(),
                "a header without the password column not refused");
        return;
    }
    std::vector<std::tuple<std::uint64_t, std::string, std::string, std::string>> expected;
    std::vector<std::uint64_t> malformed, notLogins;
    std::set<std::tuple<std::string, std::string, std::string, std::size_t>> seen;  // Chrome's repeated rows
    for (std::size_t r = 1; r < records.size(); ++r) {
        const reference::CsvRecord& record = records[r];
        const std::size_t count = record.fields.size();
        if (record.broken || (!columns.pairs && (columns.openEnd ? count + 1 < names.size() : count != names.size()))) {
            malformed.push_back(record.line);
            continue;
        }
        std::string pass, user, titleText, groupText;
        if (columns.pairs) {
            ReadPairs(record.fields, pass, user);
            titleText = record.fields[0];
        } else {
            if (password < count) pass = record.fields[password];
            if (type != none && reference::LowerAscii(record.fields[type]) != "login") {
                notLogins.push_back(record.line);
                continue;
            }
            user = FirstOf(record.fields, usernames);
            titleText = FirstOf(record.fields, titles);
            if (group < count) groupText = record.fields[group];
            if (columns.passwordLabel) {
                const Labelled found = FindLabelled(pass, columns.passwordLabel);
                if ((!found.found && pass.size() > LabelledCellBytes) || !found.whole) {
                    malformed.push_back(record.line);
                    continue;
                }
                pass = found.value;
                if (user.empty()) user = FindLabelled(record.fields[password], columns.usernameLabel).value;
            }
        }
        if (pass.empty()) continue;
        // Chrome's rows are told apart by what is kept of them: names to
        // KeptNameBytes and a character, the password's start and length.
        if (Forced == ExportFormat::Chrome &&
            !seen.insert({titleText.substr(0, KeptNameBytes + 4), user.substr(0, KeptNameBytes + 4),
                          pass.substr(0, KeptPasswordBytes), pass.size()})
                 .second)
            continue;
        const std::string name = !groupText.empty()   ? Decoded(groupText) + "/" + Decoded(titleText)
                                 : !titleText.empty() ? Decoded(titleText)
                                                      : std::string();
        expected.emplace_back(record.line, Shown(name), pass.substr(0, KeptPasswordBytes), Shown(Decoded(user)));
    }
    if (expected.empty() && malformed.empty()) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(), "an export without entries not refused");
        return;
    }
    Require(outcome.refusals.empty(), "a readable export refused");
    std::vector<std::tuple<std::uint64_t, std::string, std::string, std::string>> read;
    for (const Entry& e : outcome.entries) read.emplace_back(e.line, e.entry, e.password, e.username);
    Require(read == expected, "the entries differ from the records a plain parser reads");
    std::vector<std::uint64_t> malformedLines;
    for (const auto& m : outcome.malformed) malformedLines.push_back(m.first);
    Require(malformedLines == malformed, "the malformed records differ from the plain parser's");
    Require(outcome.notLogins == notLogins, "the records that are no logins differ from the plain parser's");
}

// The text with each escape of a surrogate that is not half of a pair
// written \uFFFD, as the reader reads it; everything else as it is.
std::string ReplaceLoneSurrogates(std::string_view text) {
    auto unitAt = [&text](std::size_t at, unsigned& unit) {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
        unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        return true;
    };
    std::string replaced;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') inString = !inString;
        if (!inString || text[i] != '\\') {
            replaced += text[i];
            continue;
        }
        unsigned unit = 0, low = 0;
        if (!unitAt(i, unit)) {  // another escape: both its bytes
            replaced += text.substr(i, 2);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDBFF && unitAt(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
            replaced += text.substr(i, 12);
            i += 11;
        } else {
            replaced += unit >= 0xD800 && unit <= 0xDFFF ? std::string("\\uFFFD") : std::string(text.substr(i, 6));
            i += 5;
        }
    }
    return replaced;
}

template <typename JsonValue>
std::size_t Depth(const JsonValue& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const JsonValue& element : value) deepest = std::max(deepest, Depth(element));
    return value.is_structured() ? 1 + deepest : 0;
}

// A name as the reader keeps it: cut at a character past KeptNameBytes, and marked.
std::string KeptName(std::string name) {
    if (name.size() <= KeptNameBytes) return name;
    std::size_t end = KeptNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end) + CutMark;
}

// The text parsed, in the order it is written, and whether an object of it
// holds a key twice: the reader reads each where it stands, a plain parser
// only the last.
nlohmann::ordered_json ParseNotingKeysTwice(const std::string& text, bool& twice) {
    using Json = nlohmann::ordered_json;
    twice = false;
    std::vector<std::set<std::string>> objects;
    const Json::parser_callback_t keys = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) objects.emplace_back();
        if (event == Json::parse_event_t::object_end && !objects.empty()) objects.pop_back();
        if (event == Json::parse_event_t::key && !objects.empty() &&
            !objects.back().insert(parsed.get<std::string>()).second)
            twice = true;
        return true;
    };
    return Json::parse(text.begin(), text.end(), keys, false);
}

// 1Password's export.data: on a text that is JSON, with lone surrogates
// read as U+FFFD, and no key written twice: the passwords of the login and
// password items (categories 001, 005) not trashed, named "vault/title"
// (the vault's attrs counting when they come before its items); an item
// whose read values have the wrong types is malformed. Only for texts
// within the filter's bounds.
void CheckAgainstPlainOnePux(std::string_view text, const Outcome& outcome) {
    using Json = nlohmann::ordered_json;
    if (text.size() > JsonTokenBytes) return;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string replaced = ReplaceLoneSurrogates(text);
    bool twice = false;
    const Json document = ParseNotingKeysTwice(replaced, twice);
    if (document.is_discarded() || !document.is_object() || !document.contains("accounts") ||
        !document["accounts"].is_array() || Depth(nlohmann::json::parse(replaced, nullptr, false)) > JsonDepthLimit) {
        Require(outcome.refusals.size() == 1,
                "a text that is not a JSON object with a list of accounts, or one nested too deep, not refused");
        return;
    }
    if (twice) return;
    // A member's text, null as empty; false for another type.
    auto text_or_null = [](const Json& object, const char* key, std::string& value) {
        value.clear();
        const auto member = object.find(key);
        if (member == object.end() || member->is_null()) return true;
        if (!member->is_string()) return false;
        value = member->get<std::string>();
        return true;
    };
    // Of a member that must be of a type: absent or null, of it, or not.
    auto shaped = [](const Json& object, const char* key, bool (Json::*is)() const noexcept) {
        const auto member = object.find(key);
        return member == object.end() || member->is_null() || ((*member).*is)();
    };
    std::vector<std::tuple<std::string, std::string, std::uint64_t, std::string, bool>> expected;
    std::size_t malformed = 0;
    for (const Json& account : document["accounts"]) {
        if (!account.is_object() || !account.contains("vaults") || !account["vaults"].is_array()) continue;
        for (const Json& vault : account["vaults"]) {
            if (!vault.is_object() || !vault.contains("items") || !vault["items"].is_array()) continue;
            std::string vaultName;
            for (auto member = vault.begin(); member != vault.end() && member.key() != "items"; ++member)
                if (member.key() == "attrs" && member->is_object() && (*member).contains("name") &&
                    (*member)["name"].is_string())
                    vaultName = (*member)["name"].get<std::string>();
            for (const Json& item : vault["items"]) {
                if (!item.is_object()) {
                    ++malformed;
                    continue;
                }
                const auto category = item.find("categoryUuid");
                const bool login = category != item.end() && (*category == "001" || *category == "005");
                const auto trashed = item.find("trashed");
                if (!login || (trashed != item.end() && *trashed == true)) continue;
                const Json none = Json::object();
                const Json& overview =
                    item.contains("overview") && item["overview"].is_object() ? item["overview"] : none;
                const Json& details = item.contains("details") && item["details"].is_object() ? item["details"] : none;
                std::string title, own, username, password;
                bool good = shaped(item, "overview", &Json::is_object) && text_or_null(overview, "title", title) &&
                            shaped(item, "details", &Json::is_object) &&
                            shaped(details, "loginFields", &Json::is_array);
                bool usernameSet = false;
                if (good && details.contains("loginFields") && details["loginFields"].is_array()) {
                    for (const Json& field : details["loginFields"]) {
                        if (!field.is_object()) {
                            good = false;
                            continue;
                        }
                        const auto designation = field.find("designation");
                        const bool forPassword = designation != field.end() && *designation == "password";
                        const bool forUsername = designation != field.end() && *designation == "username";
                        if (!forPassword && !forUsername) continue;
                        std::string value;
                        if (!text_or_null(field, "value", value)) {
                            good = false;
                        } else if (forPassword && password.empty()) {
                            password = value;
                        } else if (forUsername && !usernameSet) {
                            username = value;
                            usernameSet = true;
                        }
                    }
                }
                good = good && text_or_null(details, "password", own) &&
                       shaped(details, "passwordHistory", &Json::is_array);
                std::vector<std::string> history;
                if (good && details.contains("passwordHistory") && details["passwordHistory"].is_array()) {
                    for (const Json& former : details["passwordHistory"]) {
                        std::string old;
                        good = good && former.is_object() && text_or_null(former, "value", old);
                        if (good && !old.empty()) history.push_back(old);
                    }
                }
                if (!good) {
                    ++malformed;
                    continue;
                }
                const std::string name =
                    KeptName(vaultName.empty() ? title : KeptName(vaultName) + "/" + KeptName(title));
                auto expect = [&](const std::string& kept, bool former) {
                    expected.emplace_back(name, kept.substr(0, KeptPasswordBytes), kept.size(), KeptName(username),
                                          former);
                };
                if (!password.empty()) expect(password, false);
                if (!own.empty() && (own.size() != password.size() ||
                                     own.substr(0, KeptPasswordBytes) != password.substr(0, KeptPasswordBytes)))
                    expect(own, false);
                for (std::size_t i = 0; i < history.size() && i < FormerPasswordsLimit; ++i) expect(history[i], true);
                if (history.size() > FormerPasswordsLimit) ++malformed;
            }
        }
    }
    if (expected.empty() && malformed == 0) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(), "an export without entries not refused");
        return;
    }
    Require(outcome.refusals.empty(), "a readable export refused");
    std::vector<std::tuple<std::string, std::string, std::uint64_t, std::string, bool>> read;
    for (const Entry& e : outcome.entries)
        read.emplace_back(e.entry, e.password, e.passwordLength, e.username, e.history);
    Require(read == expected, "the entries differ from the login items a plain reading finds");
    Require(outcome.malformed.size() == malformed, "the malformed items differ from a plain reading's");
}

// Proton Pass's: on a text that is JSON, with lone surrogates read as
// U+FFFD, and holds no key twice in an object: the passwords of the login
// items of every vault, named "vault/title" by the vault's name when it
// comes before its items; a vault, an item or a login's field of the wrong
// type is malformed. Only for texts within the filter's bounds.
void CheckAgainstPlainProton(std::string_view text, const Outcome& outcome) {
    using Json = nlohmann::ordered_json;
    if (text.size() > JsonTokenBytes) return;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string replaced = ReplaceLoneSurrogates(text);
    bool keyTwice = false;
    const Json document = ParseNotingKeysTwice(replaced, keyTwice);
    if (document.is_discarded() || !document.is_object() || Depth(document) > JsonDepthLimit) {
        Require(outcome.refusals.size() == 1, "a text that is not a JSON object, or nested too deep, not refused");
        return;
    }
    if (keyTwice) return;
    const auto encrypted = document.find("encrypted");
    const auto vaults = document.find("vaults");
    if ((encrypted != document.end() && *encrypted == true) || vaults == document.end() ||
        !(vaults->is_object() || vaults->is_array())) {
        Require(outcome.refusals.size() == 1, "an encrypted export, or one without vaults, not refused");
        return;
    }
    const auto textOrNull = [](const Json& object, const char* key, std::string& value) {
        value.clear();
        const auto member = object.find(key);
        if (member == object.end() || member->is_null()) return true;
        if (!member->is_string()) return false;
        value = member->template get<std::string>();
        return true;
    };
    std::vector<std::tuple<std::string, std::string, std::string, std::uint64_t>> expected;
    std::size_t malformed = 0;
    for (const Json& vault : *vaults) {
        const auto items = vault.is_object() ? vault.find("items") : vault.end();
        if (!vault.is_object() || (items != vault.end() && !items->is_null() && !items->is_array())) {
            ++malformed;
            continue;
        }
        if (items == vault.end() || items->is_null()) continue;
        std::string vaultName;
        for (auto member = vault.begin(); member != vault.end() && member.key() != "items"; ++member)
            if (member.key() == "name" && member->is_string())
                vaultName = KeptName(member->template get<std::string>());
        for (const Json& item : *items) {
            const auto data = item.is_object() ? item.find("data") : item.end();
            if (!item.is_object() || (data != item.end() && !data->is_null() && !data->is_object())) {
                ++malformed;
                continue;
            }
            if (data == item.end() || data->is_null()) continue;
            const auto type = data->find("type");
            const auto content = data->find("content");
            if (type == data->end() || *type != "login" || content == data->end() || content->is_null()) continue;
            const auto metadata = data->find("metadata");
            std::string title, password, usernames[3];
            const bool good = (metadata == data->end() || metadata->is_null() ||
                               (metadata->is_object() && textOrNull(*metadata, "name", title))) &&
                              content->is_object() && textOrNull(*content, "itemUsername", usernames[0]) &&
                              textOrNull(*content, "itemEmail", usernames[1]) &&
                              textOrNull(*content, "username", usernames[2]) &&
                              textOrNull(*content, "password", password);
            if (!good) {
                ++malformed;
                continue;
            }
            if (password.empty()) continue;
            std::string username;
            for (const std::string& candidate : usernames)
                if (username.empty()) username = KeptName(candidate);
            const std::string name = KeptName((vaultName.empty() ? "" : vaultName + "/") + KeptName(title));
            expected.emplace_back(name, username, password.substr(0, KeptPasswordBytes), password.size());
        }
    }
    if (expected.empty() && malformed == 0) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(), "an export without entries not refused");
        return;
    }
    Require(outcome.refusals.empty(), "a readable export refused");
    std::vector<std::tuple<std::string, std::string, std::string, std::uint64_t>> read;
    for (const Entry& e : outcome.entries) read.emplace_back(e.entry, e.username, e.password, e.passwordLength);
    Require(read == expected, "the entries differ from the login items a plain reading finds");
    Require(outcome.malformed.size() == malformed, "the malformed vaults and items differ from a plain reading's");
}

// Bitwarden's: on a text that is JSON, with lone surrogates read as U+FFFD:
// the login items' passwords and former passwords (the first
// FormerPasswordsLimit of them); an item whose texts have the wrong types is
// malformed. Every top-level list "items" counts, and "encrypted": true
// wherever it stands. Only for texts within the filter's bounds, which hold
// every string, number and run of marks a short text can hold.
void CheckAgainstPlainBitwarden(std::string_view text, const Outcome& outcome) {
    using Json = nlohmann::json;
    if (text.size() > JsonTokenBytes) return;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string replaced = ReplaceLoneSurrogates(text);
    Json items = Json::array();
    bool encrypted = false, itemsSeen = false;
    std::string lastKey;  // the last key of the document
    const Json::parser_callback_t members = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth != 1) return true;
        if (event == Json::parse_event_t::key) lastKey = parsed.get<std::string>();
        if (event == Json::parse_event_t::value && lastKey == "encrypted" && parsed == true) encrypted = true;
        if (event == Json::parse_event_t::array_end && lastKey == "items") {
            itemsSeen = true;
            items.insert(items.end(), parsed.begin(), parsed.end());
        }
        return true;
    };
    const Json document = Json::parse(replaced.begin(), replaced.end(), members, false);
    if (document.is_discarded() || !document.is_object() || encrypted || !itemsSeen ||
        Depth(document) > JsonDepthLimit) {
        Require(outcome.refusals.size() == 1,
                "a text that is not a JSON object, an encrypted export, one without items or one nested too "
                "deep, not refused");
        return;
    }
    auto text_or_null = [](const Json& object, const char* key, std::string& value) {
        value.clear();
        const auto member = object.find(key);
        if (member == object.end() || member->is_null()) return true;
        if (!member->is_string()) return false;
        value = member->get<std::string>();
        return true;
    };
    std::vector<std::tuple<std::string, std::uint64_t, std::string, bool>> expected;
    auto expect = [&expected](const std::string& password, const std::string& username, bool history) {
        expected.emplace_back(password.substr(0, KeptPasswordBytes), password.size(), KeptName(username), history);
    };
    std::size_t malformed = 0;
    for (const Json& item : items) {
        if (!item.is_object()) {
            ++malformed;
            continue;
        }
        const auto type = item.find("type");
        if (type == item.end() || *type != 1) continue;
        const auto login = item.find("login");
        if (login == item.end() || login->is_null()) continue;
        std::string name, username, password;
        bool good = text_or_null(item, "name", name) && login->is_object() &&
                    text_or_null(*login, "username", username) && text_or_null(*login, "password", password);
        std::vector<std::string> history;
        const auto former = item.find("passwordHistory");
        if (good && former != item.end() && !former->is_null()) {
            good = former->is_array();
            for (std::size_t i = 0; good && i < former->size(); ++i) {
                std::string old;
                good = (*former)[i].is_object() && text_or_null((*former)[i], "password", old);
                if (good && !old.empty()) history.push_back(old);
            }
        }
        if (!good) {
            ++malformed;
            continue;
        }
        if (!password.empty()) expect(password, username, false);
        for (std::size_t i = 0; i < history.size() && i < FormerPasswordsLimit; ++i) expect(history[i], username, true);
        if (history.size() > FormerPasswordsLimit) ++malformed;
    }
    if (expected.empty() && malformed == 0) {
        Require(outcome.refusals.size() == 1 && outcome.entries.empty(), "an export without entries not refused");
        return;
    }
    Require(outcome.refusals.empty(), "a readable export refused");
    std::vector<std::tuple<std::string, std::uint64_t, std::string, bool>> read;
    for (const Entry& e : outcome.entries) read.emplace_back(e.password, e.passwordLength, e.username, e.history);
    Require(read == expected, "the entries differ from the login items a plain reading finds");
    Require(outcome.malformed.size() == malformed, "the malformed items differ from a plain reading's");
}

// What a plain parser of the syntax reads. Of XML there is no plain parser
// here: expat is the parser; a zip's text is its archive, whose streaming
// fuzz_zip holds to its properties.
void CheckAgainstPlainParser(std::string_view text, const Outcome& outcome) {
    if (Forced == ExportFormat::KeePassXml || outcome.zip) return;
    if (!FuzzedExport.json) {
        CheckAgainstPlainCsv(text, outcome);
        return;
    }
    // The plain JSON parsers read 8-bit text; UTF-16 reaches the readers
    // through their decoder, which fuzz_text_decoding holds to its own
    // properties.
    Utf16Detector utf16;
    utf16.Feed(text.data(), text.size());
    utf16.Finish();
    if (utf16.Result() != Utf16Detection::NotUtf16) return;
    if (Forced == ExportFormat::OnePux) {
        CheckAgainstPlainOnePux(text, outcome);
    } else if (Forced == ExportFormat::ProtonPassJson) {
        CheckAgainstPlainProton(text, outcome);
    } else {
        CheckAgainstPlainBitwarden(text, outcome);
    }
}

}  // namespace

// The audit of the input, as a user runs it, in JSON with the passwords.
void CheckAudit(std::string_view text, const Outcome& read) {
    const cli_run::Result run = cli_run::Run(
        {"--audit", "--format", ExportFormatName(Forced), "--json", "--all", "--show-passwords"}, std::string(text));
    Require(run.status == 0 || run.status == 1 || run.status == 2, "the audit's exit status is none of 0, 1, 2");
    Require((run.status == 2) == !run.err.empty(), "the audit's status 2 and its complaints go together");
    std::uint64_t reported = 0, made = 0;
    bool summarised = false;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const nlohmann::json line = nlohmann::json::parse(run.out.substr(start, end - start), nullptr, false);
        Require(!line.is_discarded(), "the audit wrote a line that is not JSON");
        if (line.contains("summary")) {
            const nlohmann::json& summary = line["summary"];
            const std::uint64_t entries =
                summary["entries"].get<std::uint64_t>() + summary["former"]["entries"].get<std::uint64_t>();
            Require(entries == reported, "the summary counts other entries than were reported");
            Require(summary["made"].get<std::uint64_t>() + summary["former"]["made"].get<std::uint64_t>() == made,
                    "the summary counts other made entries than were reported");
            Require(entries == read.entries.size(), "the audit counts other entries than the reader's");
            Require(summary["unreadable"] == read.malformed.size(),
                    "the audit counts other unreadable records than the reader's malformed ones");
            Require(summary["not_logins"] == read.notLogins.size(),
                    "the audit counts other records that are no logins than the reader's");
            summarised = true;
            continue;
        }
        ++reported;
        if (line["verdict"] != "made") continue;
        ++made;
        const std::string password = line["password"];
        const std::uint32_t tick = line["tick"];
        unsigned mask = 0;
        for (unsigned bit = 0; bit < 4; ++bit)
            if (line["classes"].get<std::string>().find("dluo"[bit]) != std::string::npos) mask |= 1u << bit;
        if (reference::Compose(tick, mask, password.size()) != password)
            Fail("the audit reports a password made by tick " + std::to_string(tick) + " that the tick does not make");
        Require(line["chance"].get<double>() < 0.001, "the audit reports made with E of 0.001 or more");
    }
    Require(summarised || read.refusals.size() > 0, "the audit wrote no summary");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const std::uint32_t seed = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const std::size_t maxPiece = 1 + data[2];
    const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);

    const Outcome whole = Read(text, Forced, nullptr);
    // Bitwarden's CSV and JSON exports are told apart by their first byte:
    // each target keeps to its own.
    if (whole.json != FuzzedExport.json) return -1;
    CheckOutcome(text, whole);
    PieceSizes pieces(seed, maxPiece);
    if (!(Read(text, Forced, &pieces) == whole)) Fail("fed in pieces, the reading differs from the whole one");
    CheckAgainstPlainParser(text, whole);

    const Outcome detected = Read(text, ExportFormat::Detect, nullptr);
    CheckOutcome(text, detected);
    PieceSizes detectedPieces(seed, maxPiece);
    if (!(Read(text, ExportFormat::Detect, &detectedPieces) == detected))
        Fail("fed in pieces, the format detected or the reading differs from the whole one");

    // The search behind the verdicts, on the first passwords that would be
    // `made`: a few, to keep the runs fast.
    int searched = 0;
    for (const Entry& e : whole.entries) {
        if (searched == 3) break;
        searched += makers_check::CheckMadeCandidate(e.password);
    }
    CheckAudit(text, whole);
    return 0;
}
