// Reads the exports of password managers (CSV, JSON and XML files, or one
// password a line) and hands on each entry's password with the entry's name,
// its username and the line its record starts on. The reader pulls its input
// from a source; what it holds does not grow with the input: a record's
// fields are kept only up to the bounds below.
//
// Its shape: the start of the input is judged in short steps (a signature,
// JSON or XML, a CSV header, one password a line) that walk the rows of the
// format table (export_formats.h) and end in a row, or a refusal; the row
// then starts the reader of its syntax (CSV, JSON, XML, lines), which reads
// the manager's quirks from the row. No format is named here outside the
// table: a manager whose syntax is read already is one more row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/input_source.h"
#include "base/utf8.h"
#include "exports/export_formats.h"
#include "exports/reason.h"
#include "text/text_encoding.h"

// What is kept of a password: a prefix and its whole length. A password
// longer than 35 bytes cannot be Qelvo's; the prefix is all the report shows.
constexpr std::size_t KeptPasswordBytes = 64;
// What is kept of an entry's name or username, cut at a character; a cut
// text ends in CutMark.
constexpr std::size_t KeptNameBytes = 256;
constexpr char CutMark[] = "\u2026";

// Cuts a text of wholeLength bytes (of which text holds the first, at
// least limit of them when it is longer) to at most limit bytes, at the
// start of a character, and marks the cut.
inline void CutToLimit(std::string& text, std::size_t limit, std::uint64_t wholeLength) {
    if (wholeLength <= limit) return;
    text.resize(Utf8WholePrefix(text, std::min(text.size(), limit)));
    text += CutMark;
}
inline void CutToLimit(std::string& text, std::size_t limit) { CutToLimit(text, limit, text.size()); }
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

class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual void Entry(const ExportEntry& entry) = 0;
    // A record that cannot be read: it is counted, reported and skipped.
    virtual void Malformed(const Reason& reason) = 0;
    // The whole input is refused (a file no reader understands, an encrypted
    // export, ...), at the line where that was found, or line 0 for the
    // input as a whole. Nothing reaches the sink after it.
    virtual void Refused(const Reason& reason) = 0;
};

// Reads one export. An input in UTF-16 (told as Utf16Detector tells it) is
// read as its UTF-8 text. Names and usernames of a CSV export are decoded
// to UTF-8 from the encoding set (by default: as they are when valid UTF-8,
// else from GB18030, as Excel on a Chinese Windows writes them). The format
// is the one forced, or, with Detect, chosen from the start of the input,
// never guessed:
// - a KeePass database, a ZIP archive or other binary data is refused, with
//   what to export instead;
// - a first byte other than blanks of '{' or '[': the first JSON row
//   (Bitwarden JSON), which refuses any other JSON; of '<': the first XML
//   row (KeePass XML), which refuses other XML;
// - a first line without a comma, semicolon or TAB, which cannot be a
//   header: one password a line (the rules of LineReader), no entry name;
// - a first line that is a CSV header, read with ',', else ';', else TAB
//   (Excel writes those where the decimal sign is a comma), the first of
//   these readings that tells the format:
//   - a header holding every column that marks one manager's export (names
//     compared without regard to case, in any order, other columns
//     allowed): that manager's CSV (the rows of export_formats);
//   - a header that holds the column given with --column: Column;
//   - a header with exactly one password column (PasswordColumnNames: a
//     column named password, pass, pwd, passwort, mot de passe, 密码 or 口令):
//     PasswordColumn; with two or more, the input is refused, naming them;
// - any other header that names a known column (KnownColumnName) is
//   refused with the way out, showing its known columns and counting the
//   others; so is a header over HeaderBytesLimit bytes or HeaderFieldsLimit
//   columns;
// - a first line that names no known column (nor the one given) is no
//   header. Of the lines after it (up to 16, held as the rest of the input
//   is, in secret memory): when most hold a single field, the input is a
//   list of passwords (some with a comma or a semicolon) and is read as
//   Lines; when most hold as many fields as the first line, it is an export
//   without a header, refused as such; else it is refused as a header no
//   reader knows. Either refusal shows nothing of the line.
// An input without a single entry or malformed record is refused too: a
// report of nothing read is no clean result.
//
// A forced format reads the input as that format, with the first separator
// whose reading of the header holds its column of passwords; where the
// start plainly is another (XML, JSON, another manager's header), the
// refusal says so; a first line that names no known column is refused as no
// header, and a header that lacks the column with its known columns.
//
// No reason (exports/reason.h) carries text of the input: a header's fields
// are shown only when they are known column names; the others are counted. A column name given with a manager's CSV
// format reads the password from that column instead; given with JSON, XML, Lines or Enpass, it refuses the input.
//
// Every column is found by its name in the header, never by its place. Other
// columns (notes, URLs, custom fields) are never read. A CSV record that
// breaks the rules of CsvReader (csv_reader.h) is handed to Malformed, once,
// and reading goes on with the next record. An entry whose password is empty
// is no entry: it is skipped without a word, like a blank line. An entry whose
// name comes out empty is handed on without one (the audit names it "line
// N"). Per format:
// - KeePassXC: "Group/Title" (just the title when the group is empty).
// - KeePass 1.x CSV: backslash escapes inside quotes; entry "Account".
// - Bitwarden CSV: "folder/name" ("collections/name" in an organisation's
//   export); only rows of type "login" when there is a type column (the
//   row's typeColumn and loginType).
// - Bitwarden JSON: the login items (type 1), "folder/name" or
//   "collection,collection/name", with each former password of the item's
//   password history as an entry of its own (history true); every entry of
//   an item carries the line the item starts on. An encrypted export is
//   refused. It is read as it comes, an item at a time (bitwarden_json.h):
//   an export broken part of the way is refused at the line of the break,
//   after the entries of the items before it.
// - Chrome, and Edge, Brave, Opera, Vivaldi, which write the same: entry
//   "name"; a row that repeats an earlier (name, username, password) is
//   skipped: Chrome writes one row per affiliated domain. The rows seen are
//   remembered as 64-bit hashes (of the kept texts and the password's
//   length), a few dozen bytes per distinct row and no password (two
//   distinct rows of n are taken for one with odds about n^2 / 2^65).
// - Firefox: entry "url".
// - LastPass: "grouping/name"; a password holding &amp;, &lt; or &gt; has
//   its decoded text as the alternative, when that is at most
//   KeptPasswordBytes long.
// - 1Password 8, Apple: entry "Title". 1Password 6 and 4, SafeInCloud:
//   "Title", or the URL when the title is empty.
// - Dashlane: "category/title" (the URL when the title is empty), username
//   "username", else "username2".
// - RoboForm: "Folder/Name" (the folder as RoboForm writes it, "/Work"; the
//   URL when the name is empty); its last column, custom fields, may be
//   missing from a record or spread over any number of fields.
// - NordPass: "folder/name" (the URL when the name is empty).
// - Proton Pass: "vault/name" (the URL when the name is empty), username
//   "username", else "email".
// - Enpass (5): records of a title, pairs of a label and its value, and
//   perhaps a note; the password is the first value labelled "Password",
//   the username the first labelled "Username", else "E-mail" or "Email";
//   entry "Title".
// - PasswordColumn: the first of the title columns (TitleColumnNames: title,
//   name, account, site, website, url, 标题, 名称, 网站, 网址) names the
//   entry, the first of the username columns (username, user, login, email,
//   用户名, 账号) gives the username.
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
    // The code page of names and usernames in a CSV export (Auto at first).
    void SetNameEncoding(NameEncoding encoding) { encoding_ = encoding; }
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
    // Starts the reader of the row's syntax; a CSV one reads with the separator.
    void Start(const ExportFormatInfo& row, char separator);

    ExportFormat format_;
    const ExportFormat forced_;
    std::string column_;
    NameEncoding encoding_ = NameEncoding::Auto;
    std::unique_ptr<ExportSinkGuard> sink_;
    std::unique_ptr<ExportFormatReader> reader_;
};
