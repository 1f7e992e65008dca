// Reads the exports of password managers (CSV and JSON files) and hands on
// each entry's password with the entry's name, its username and the line its
// record starts on. Text arrives in pieces of any size; a CSV export is read
// in memory that does not grow with the number of entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class ExportFormat {
    Detect,  // chosen from the header
    KeePassXC,
    KeePass,    // KeePass 2's "KeePass CSV (1.x)": backslash escapes
    Bitwarden,  // CSV or JSON
    Chrome,
    Firefox,
    OnePassword,
    LastPass,
    Apple,
    Column,      // any other CSV with a header, the column named by the user
    Lines,       // one password a line
    KeePassXml,  // KeePassXC's and KeePass 2's XML export
};

// What a reader keeps of a text that may be of any length: a password's
// first bytes (one longer than 35 bytes cannot be Qelvo's, but the report
// gives its length and, when asked, these bytes), and a name's or a
// username's, cut at a UTF-8 character and followed by "…" when cut.
constexpr std::size_t KeptPasswordBytes = 64;
constexpr std::size_t KeptNameBytes = 256;

struct ExportEntry {
    std::string_view entry;        // the entry's name as the report shows it
    std::string_view username;     // empty when the format has none
    std::string_view password;     // the whole password, or its first KeptPasswordBytes
    std::uint64_t passwordLength;  // the whole password's length in bytes
    std::string_view alternative;  // another reading of the password to try as well, or empty
    std::uint64_t line;            // the first line of the record
    bool history;                  // a former password of the entry
};

class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual void Entry(const ExportEntry& entry) = 0;
    // A record that cannot be read: it is counted, reported and skipped.
    virtual void Malformed(std::uint64_t line, std::string_view reason) = 0;
    // The whole input is refused (an encrypted export, not JSON at all, ...).
    virtual void Refused(std::string_view reason) = 0;
};

// Reads one export, fed in pieces of any size, and hands its entries to the
// sink in input order. The format is the one forced, or, with Detect,
// chosen from the start of the input:
// - a first byte other than blanks that is '{': Bitwarden JSON;
// - '<': KeePass's XML export (keepass_xml.h);
// - a first line that is a CSV header holding every column that marks one
//   manager's export (names compared without regard to case, in any order,
//   other columns allowed): that manager's CSV;
// - otherwise, with a column name given: Column, the CSV header must name it;
// - otherwise: Lines, one password a line (the rules of LineReader), entry
//   "line N".
// (The columns that mark each manager are in the table CsvLayouts of
// export_reader.cpp.) A column name given with a manager's format reads the
// password from that column instead, the entry and username as the format
// has them; given with JSON, XML or Lines, it refuses the input.
//
// Every column is found by its name in the header (the first record), never
// by its place; a header without the column that holds the password, or no
// header at all, refuses the input. Other columns (notes, URLs, custom
// fields) are never read. A CSV record that breaks the rules of CsvReader
// (csv_reader.h) is handed to Malformed, and reading goes on.
// An entry whose password is empty is no entry: it is skipped without a word,
// like a blank line. An entry whose name comes out empty is named "line N".
// Per format:
// - KeePassXC: "Group/Title" (just the title when the group is empty).
// - KeePass 1.x CSV: backslash escapes inside quotes; entry "Account".
// - Bitwarden CSV: "folder/name" ("collections/name" in an organisation's
//   export); only rows of type "login" when there is a type column.
// - Bitwarden JSON: the login items (type 1), "folder/name" or
//   "collection,collection/name", with each former password of the item's
//   password history as an entry of its own (history true); every entry of
//   an item carries the line the item starts on. An encrypted export is
//   refused. The whole document is held in memory until Finish.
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
// - KeePass XML: as keepass_xml.h tells.
// Apart from Bitwarden JSON and Chrome's hashes, only the current record is
// held. The sink is called from Feed and Finish only; an entry's texts are
// valid during the call.
class ExportFormatReader;
class ExportSinkGuard;

class ExportReader {
public:
    // column: the column holding the passwords, or empty for the format's own.
    ExportReader(ExportFormat format, std::string_view column, ExportSink& sink);
    ~ExportReader();
    ExportReader(const ExportReader&) = delete;
    ExportReader& operator=(const ExportReader&) = delete;

    // Returns false once the input has been refused: nothing more is read
    // and nothing more reaches the sink.
    bool Feed(const char* bytes, std::size_t count);
    // The end of the input.
    void Finish();

    // The format being read: the forced one, or the one detected (Detect
    // until enough of the input has arrived to choose).
    ExportFormat Format() const { return format_; }
    // Whether the input is read as JSON (Bitwarden's JSON export).
    bool Json() const { return json_; }

private:
    // Chooses the format from the start of the input held so far and starts
    // its reader (or refuses); false while more of the input is needed.
    bool Choose(std::string_view held, bool atEnd);
    void Start(ExportFormat format, bool json);

    ExportFormat format_;
    std::string column_;
    std::unique_ptr<ExportSinkGuard> sink_;
    std::unique_ptr<ExportFormatReader> reader_;
    std::string sniffed_;  // the start of the input, held until the format is chosen
    bool json_ = false;
};

// The name of a format as a command line gives it ("keepassxc", "keepass",
// "bitwarden", "chrome", "firefox", "1password", "lastpass", "apple",
// "lines", "keepass-xml"; Column is "column" and Detect "detect").
const char* ExportFormatName(ExportFormat format);
// The format of one of those names (Detect and Column excluded); false for
// any other text.
bool ExportFormatFromName(std::string_view name, ExportFormat& format);
