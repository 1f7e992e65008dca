// The formats of password managers' exports that --audit reads: one row
// each, from which detection, --format, the help and the report take their
// names, and the readers their quirks. Adding a manager whose syntax is
// read already is a row here and a fixture in tests/fixtures; one of
// another syntax adds its reader beside the others (export_reader.cpp); one
// of another JSON layout, its JSON reader (exports/json/), named by its row;
// a zipped one, a row naming its member and the row that reads that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exports/csv/csv_reader.h"

class ExportSink;
class PieceSource;

enum class ExportFormat {
    Detect,  // chosen from the start of the input
    KeePassXC,
    KeePass,  // KeePass 2's "KeePass CSV (1.x)": backslash escapes
    KeePassXml,
    Bitwarden,  // CSV
    BitwardenJson,
    BitwardenZip,  // Bitwarden's zip export (with attachments): data.json, its JSON
    Chrome,        // and the other Chromium browsers (Edge, Brave, Opera, Vivaldi): they write the same
    Firefox,
    OnePassword,  // 1Password 8
    OnePassword6,
    OnePassword4,
    OnePux,      // 1Password's .1pux: a zip holding export.data
    OnePuxData,  // its export.data, JSON
    LastPass,
    Apple,
    Dashlane,
    DashlaneZip,  // Dashlane's export: a zip of CSV files, credentials.csv among them
    RoboForm,
    NordPass,
    ProtonPass,  // CSV
    ProtonPassJson,
    ProtonPassZip,  // Proton Pass's export: a zip holding "Proton Pass/data.json", its JSON
    SafeInCloud,
    Enpass,  // Enpass 5 (Enpass 6 writes JSON)
    Keeper,  // without a header
    ZohoVault,
    PasswordColumn,  // any other CSV whose header has one column named as a password
    Column,          // any other CSV with a header, the column named by --column
    Lines,           // one password a line
};

// Zip: an archive whose member holds the export (zip/zip_member.h).
enum class ExportKind { Csv, Json, Xml, Lines, Zip };

// How a manager's CSV records are laid out against its header.
enum class CsvShape {
    Columns,  // a field per column of the header
    OpenEnd,  // RoboForm: its last column (custom fields) may be missing or spread over any number of fields
    Pairs,    // Enpass: a title, then label and value pairs, then perhaps a note
};

// How a CSV row finds the column of passwords in a header.
enum class CsvFind {
    Marks,      // a manager's: its header holds every one of its marks, the password in its column
    NameRule,   // the general rule: exactly one column named as a password (PasswordColumnNames)
    GivenOnly,  // only the column given with --column
    Positions,  // a manager's export without a header: its marks name its columns in order; read only when forced
};

// Another reading of a password to try as well.
enum class CsvAlternative {
    None,
    Entities,  // LastPass: &amp;, &lt; and &gt; decoded (kept 5 times as long, to decode a whole one)
};

// What a manager's CSV does beyond its columns.
struct CsvQuirks {
    CsvFind find = CsvFind::Marks;
    // A column that tells what a row holds: a login when it holds loginType
    // (in any case), or, with notLoginType instead, anything but that. Other
    // rows (notes, cards, folders, aliases) are no entries: they are counted
    // apart. None when null; both values are at most 16 bytes.
    const char* typeColumn = nullptr;
    const char* loginType = nullptr;
    CsvAlternative alternative = CsvAlternative::None;
    // A row that repeats an earlier (name, username, password) is dropped
    // (Chrome writes one row per affiliated domain).
    bool dropRepeats = false;
    const char* notLoginType = nullptr;
    // The password column's cell holds lines "Label:value" (Zoho Vault's
    // SecretData): the password is the value of the first line labelled
    // passwordLabel (the label in any case), and the username, when no
    // username column gives one, that of the first labelled usernameLabel.
    // None when null.
    const char* passwordLabel = nullptr;
    const char* usernameLabel = nullptr;
};

// Where a manager's CSV export keeps what is read, by lowercase column name.
struct CsvColumns {
    CsvQuoting quoting;
    CsvShape shape;
    const char* marks[8];      // every one is in the manager's header (with Positions: its columns, in order)
    const char* password;      // with Pairs, the column its header must hold
    const char* groups[2];     // the first of these in the header, if any, heads the entry's name
    const char* titles[2];     // of those in the header, the first not empty in a record names the entry
    const char* usernames[2];  // of those in the header, the first not empty in a record is the username
    CsvQuirks quirks;
};

// What a manager's JSON export is told by, and what reads it.
struct JsonShape {
    // Keys of the top level of the manager's export. Detection reads the
    // top-level keys of a JSON document in turn: a key that some rows hold
    // leaves only those, and the first to leave one row chooses it.
    const char* marks[6];
    const char* manager;  // its name, as reasons name it ("not a Bitwarden export")
    // How to export again without encryption: for the command line and for
    // the window (N_), as the refusal of an encrypted export words it.
    const char* exportAgain[2];
    // The start of a file that is the manager's encrypted export, or null.
    const char* encryptedStart;
    // Reads the export as it is pulled (exports/json/), handing the sink its entries.
    void (*read)(PieceSource& input, ExportSink& sink);
    // Read only as the member of its zip row, or with --format: a document
    // that detection finds to be this alone is refused, pointing to the zip.
    bool zippedOnly = false;
};

// What a zipped export holds: the member (its whole path in the archive)
// that is the export, and the row that reads it.
struct ZipContent {
    const char* member = nullptr;
    ExportFormat reads = ExportFormat::Detect;
};

struct ExportFormatInfo {
    ExportFormat format;
    // As --format gives it. Rows of one manager may share it (Bitwarden's
    // CSV and JSON): the start of the input then tells them apart.
    const char* name;
    const char* title;  // how the report names it, for the catalogue (N_)
    // Its syntax, and so its reader. An input that starts as XML goes to
    // the first row of that syntax, JSON to the row its keys tell (of those
    // that share the name given with --format, the first), whose reader
    // refuses what it does not know; a zip to the first zip row whose
    // member it holds.
    ExportKind kind;
    CsvColumns csv;       // for Csv: how its header is recognised and read
    JsonShape json = {};  // for Json
    ZipContent zip = {};  // for Zip
};

// Every row, in the order detection tries them: a header that holds
// another's marks and more comes first.
struct ExportFormatRows {
    const ExportFormatInfo* begin() const;
    const ExportFormatInfo* end() const;
};
ExportFormatRows ExportFormats();

// The row of a format; Detect has none (null).
const ExportFormatInfo* ExportFormatRow(ExportFormat format);
// The first row of a syntax, of those named as the row given when one is
// (the rows of one manager); null when there is none. The zip rows (Zip)
// are walked in order for the first member a zip holds.
const ExportFormatInfo* ExportFormatOfKind(ExportKind kind, const ExportFormatInfo* named = nullptr);
// The first CSV row that finds its column of passwords so (the table has
// one of each).
const ExportFormatInfo* CsvFormatFinding(CsvFind find);

// The name of a format as a command line gives it; "detect" for Detect.
const char* ExportFormatName(ExportFormat format);
// The first format of a --format name (of those that share it, the one
// tried when the input does not tell); false for any other text. Column and
// Detect have no name.
bool ExportFormatFromName(std::string_view name, ExportFormat& format);
// The names --format takes, in order, each once, joined by ", ".
std::string ExportFormatNameList();

// The column names, lowercase, of the rule for a CSV export of no known
// manager (PasswordColumn): its header has exactly one password column; the
// first title column in it names the entry, the first username column gives
// the username.
struct ColumnNames {
    const char* const* first;
    const char* const* last;
    const char* const* begin() const { return first; }
    const char* const* end() const { return last; }
};
ColumnNames PasswordColumnNames();
ColumnNames TitleColumnNames();
ColumnNames UsernameColumnNames();

// The name of the format table or of the general rule (lowercase, as held
// there) that a header's field is, compared without regard to ASCII case;
// null for any other text. Only these names of a header are ever shown.
const char* KnownColumnName(std::string_view field);
