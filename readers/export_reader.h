// Reads the exports of password managers (CSV, JSON and XML files, or one
// password a line) and hands on each entry's password with the entry's name,
// its username and the line its record starts on. The reader pulls its input
// from a source; what it holds does not grow with the input: a record's
// fields are kept only up to the bounds below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export_formats.h"
#include "input_source.h"

// What is kept of a password: a prefix and its whole length. A password
// longer than 35 bytes cannot be Qelvo's; the prefix is all the report shows.
constexpr std::size_t KeptPasswordBytes = 64;
// What is kept of an entry's name or username, cut at a character; a cut
// text ends in CutMark.
constexpr std::size_t KeptNameBytes = 256;
constexpr char CutMark[] = "\u2026";

// Cuts a text to at most limit bytes, at the start of a character, and
// marks the cut.
inline void CutToLimit(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += CutMark;
}
// A first line past these bounds cannot be a header.
constexpr std::size_t HeaderBytesLimit = 1 << 20;
constexpr std::size_t HeaderFieldsLimit = 10000;

struct ExportEntry {
    std::string_view entry;     // the entry's name as the report shows it
    std::string_view username;  // empty when the format has none
    std::string_view password;  // at most KeptPasswordBytes of it
    std::uint64_t passwordLength;
    std::string_view alternative;  // another reading of the password to try as well, or empty
    std::uint64_t line;            // the first line of the record
    bool history;                  // a former password of the entry
};

// The entry of a password as read whole: its prefix kept, its length noted.
inline ExportEntry MakeExportEntry(std::string_view entry, std::string_view username, std::string_view password,
                                   std::string_view alternative, std::uint64_t line, bool history) {
    return ExportEntry{entry, username, password.substr(0, KeptPasswordBytes), password.size(), alternative,
                       line,  history};
}

class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual void Entry(const ExportEntry& entry) = 0;
    // A record that cannot be read: it is counted, reported and skipped.
    virtual void Malformed(std::uint64_t line, std::string_view reason) = 0;
    // The whole input is refused (a file no reader understands, an encrypted
    // export, ...), at the line where that was found, or line 0 for the
    // input as a whole. Nothing reaches the sink after it.
    virtual void Refused(std::uint64_t line, std::string_view reason) = 0;
};

// Reads one export. The format is the one forced, or, with Detect, chosen
// from the start of the input, never guessed:
// - a KeePass database, a ZIP archive or other binary data is refused, with
//   what to export instead;
// - a first byte other than blanks of '{' or '[': Bitwarden JSON, which
//   refuses any other JSON; of '<': KeePass XML, which refuses other XML;
// - a first line without a comma, semicolon or TAB, which cannot be a
//   header: one password a line (the rules of LineReader), entry "line N";
// - a first line that is a CSV header holding every column that marks one
//   manager's export (names compared without regard to case, in any order,
//   other columns allowed): that manager's CSV (the rows of export_formats);
// - a header that holds the column given with --column: Column;
// - any other header is refused, naming its columns and the way out.
// An input without a single entry or malformed record is refused too: a
// report of nothing read is no clean result.
//
// A forced format reads the input as that format; where its start plainly
// is another (XML, JSON), the refusal says so. A column name given with a
// manager's CSV format reads the password from that column instead; given
// with JSON, XML or Lines, it refuses the input.
//
// Every column is found by its name in the header, never by its place. Other
// columns (notes, URLs, custom fields) are never read. A CSV record that
// breaks the rules of CsvReader (csv_reader.h) is handed to Malformed, and
// reading goes on. An entry whose password is empty is no entry: it is
// skipped without a word, like a blank line. An entry whose name comes out
// empty is named "line N". Per format:
// - KeePassXC: "Group/Title" (just the title when the group is empty).
// - KeePass 1.x CSV: backslash escapes inside quotes; entry "Account".
// - Bitwarden CSV: "folder/name" ("collections/name" in an organisation's
//   export); only rows of type "login" when there is a type column.
// - Bitwarden JSON: the login items (type 1), "folder/name" or
//   "collection,collection/name", with each former password of the item's
//   password history as an entry of its own (history true); every entry of
//   an item carries the line the item starts on. An encrypted export is
//   refused. It is read as it comes, an item at a time (bitwarden_json.h):
//   an export broken part of the way is refused at the line of the break,
//   after the entries of the items before it.
// - Chrome: a row that repeats an earlier (name, username, password) is
//   skipped: Chrome writes one row per affiliated domain. The rows seen are
//   remembered as 64-bit hashes, a few dozen bytes per distinct row and no
//   password (two distinct rows of n are taken for one with odds about
//   n^2 / 2^65).
// - Firefox: entry "url".
// - LastPass: "grouping/name"; a password holding &amp;, &lt; or &gt; has
//   its decoded text as the alternative.
// - 1Password, Apple: entry "Title".
// - Column: entry "line N", no username.
// The sink is called from Read only; an entry's texts are valid during the
// call.
class ExportFormatReader;
class ExportSinkGuard;
class ExportInput;

class ExportReader {
public:
    // column: the column holding the passwords, or empty for the format's own.
    ExportReader(ExportFormat format, std::string_view column, ExportSink& sink);
    ~ExportReader();
    ExportReader(const ExportReader&) = delete;
    ExportReader& operator=(const ExportReader&) = delete;

    enum class Outcome {
        Read,     // to the end of the input
        Refused,  // the sink has been told why
        Failed,   // the source failed; error holds its reason
    };
    // Reads the whole input, pulling it from the source in pieces.
    Outcome Read(InputSource& source, std::string& error);

    // The format read: the forced one, or the one detected (Detect until
    // the input has told; it stays Detect when refused before that).
    ExportFormat Format() const { return format_; }

private:
    bool Choose(ExportInput& input);
    void Start(ExportFormat format);

    ExportFormat format_;
    const ExportFormat forced_;
    std::string column_;
    std::unique_ptr<ExportSinkGuard> sink_;
    std::unique_ptr<ExportFormatReader> reader_;
};
