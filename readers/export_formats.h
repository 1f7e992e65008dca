// The formats of password managers' exports that --audit reads: one row
// each, from which detection, --format, the help and the report take their
// names. Adding a manager is a row here and a fixture in tests/fixtures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "csv_reader.h"

enum class ExportFormat {
    Detect,  // chosen from the start of the input
    KeePassXC,
    KeePass,  // KeePass 2's "KeePass CSV (1.x)": backslash escapes
    KeePassXml,
    Bitwarden,  // CSV
    BitwardenJson,
    Chrome,
    Firefox,
    OnePassword,
    LastPass,
    Apple,
    Column,  // any other CSV with a header, the column named by --column
    Lines,   // one password a line
};

enum class ExportKind { Csv, Json, Xml, Lines };

// Where a manager's CSV export keeps what is read, by lowercase column name.
struct CsvColumns {
    CsvQuoting quoting;
    const char* marks[8];  // every one is in the manager's header
    const char* password;
    const char* groups[2];  // the first of these in the header, if any, heads the entry's name
    const char* title;
    const char* username;
};

struct ExportFormatInfo {
    ExportFormat format;
    // As --format gives it. Rows of one manager may share it (Bitwarden's
    // CSV and JSON): the start of the input then tells them apart.
    const char* name;
    const char* title;  // how the report names it, for the catalogue (N_)
    ExportKind kind;
    CsvColumns csv;  // for Csv: how its header is recognised and read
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

// The name of a format as a command line gives it; "detect" for Detect.
const char* ExportFormatName(ExportFormat format);
// The first format of a --format name (of those that share it, the one
// tried when the input does not tell); false for any other text. Column and
// Detect have no name.
bool ExportFormatFromName(std::string_view name, ExportFormat& format);
// The names --format takes, in order, each once, joined by ", ".
std::string ExportFormatNameList();
