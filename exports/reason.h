// Why a reader refused an input or could not read one of its records, as
// data: a code, the line, and only arguments that can never be text of the
// input (formats, numbers, the limits from their constants, and texts of the
// program: known column names, zip members, the XML parser's name for a
// fault, a JSON reader's key path). The readers word nothing; each front end
// words a reason for its own audience (audit/reason_words.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "exports/export_formats.h"

enum class ReasonCode : int {
    // The input as a whole.
    KeePassDatabase,  // a .kdbx or .kdb: the database itself
    ZipArchive,       // a zip (an Excel workbook, ...) without any of the members looked for (names)
    // A zip's member (zip/zip_member.h).
    ZipMemberTwice,          // the member (column) twice
    ZipEncrypted,            // the member (column) encrypted
    ZipMethod,               // the member (column) compressed otherwise than stored or deflated
    ZipMemberTooLarge,       // the member (column) declares more than bound bytes
    ZipDamaged,              // no zip after all, or a header, the data, a size or a checksum is wrong
    ZipHeldTooLarge,         // a zip streamed (standard input) of more than bound bytes
    BinaryData,              // a NUL byte in the first line
    NoEntries,               // read to its end, nothing in it
    NotThatSyntax,           // JSON, XML or a zip (syntax) with a --format (format) of another kind
    TextNotThatFormat,       // text with a --format (format) of JSON or XML
    OtherFormatHeader,       // the header of another manager's export (other) than the format given (format)
    NoHeaderForColumn,       // --column, and the first line holds no separator
    FirstLineTooLong,        // a first line with a separator, longer than number bytes
    HeaderTooLong,           // a header longer than number bytes
    HeaderTooManyColumns,    // a header of more than number columns
    SeveralPasswordColumns,  // names: the password columns of the header
    FirstLineNotCsv,         // a first line that breaks the CSV rule cause, of a file that is no list; formats
    NoHeader,                // a first line that names no known column, and the lines after it have as many fields
                             // (number); with format, the --format given; formats
    UnknownHeader,           // a first line that names no known column (number fields), of a file that is no list;
                             // formats
    NoPasswordColumn,        // a header without a column named as a password one; names and otherColumns: its
                             // columns; formats
    NoCsvRecord,             // a CSV input without a single record
    HeaderNotCsv,            // the header breaks the rule cause
    ColumnNotForPairs,       // --column with a format (format) whose records are labels and values
    NotThatHeader,           // a header without the marks of the format given (format); names, otherColumns
    NoColumnGiven,           // a format read by a column given, without one
    NoFormatPasswordColumn,  // the header lacks column, which holds the passwords of format; names, otherColumns
    NoGivenColumn,           // the header lacks the column given with --column; names, otherColumns
    ColumnOnlyForCsv,        // --column with an input that is not CSV (format)
    ColumnWithoutHeader,     // --column with a format (format) whose exports have no header
    // A CSV record.
    CsvStrayQuote,      // a quote inside a field that does not start with one
    CsvTextAfterQuote,  // text after the closing quote of a field
    CsvQuoteOpen,       // a quoted field still open at the end of the input
    CsvFieldCount,      // number fields where the header has bound (in an export without a header, format:
                        // where its records have at least bound)
    CsvCellTooLong,     // a cell of labelled lines (column) past bound bytes, its password line not whole in them
    // JSON exports (Bitwarden's but where the format is named).
    JsonTooDeep,            // nested deeper than bound
    EncryptedExport,        // an encrypted export of format (a JSON row's)
    JsonItemNotObject,      // an item that is not an object
    JsonNameNotString,      // a login item's "name"
    JsonLoginNotObject,     // its "login"
    JsonUsernameNotString,  // its "login.username"
    JsonPasswordNotString,  // its "login.password"
    JsonHistoryNotList,     // its "passwordHistory"
    JsonHistoryNoPassword,  // an entry of its "passwordHistory"
    JsonTooManyFormer,      // more than bound former passwords
    JsonTooManyNames,       // more than bound folders and collections
    JsonLongMarkup,         // more than bound bytes of JSON without a text or a number
    JsonBrokenAfterItems,   // not valid JSON from this line, after items that were read
    JsonInvalid,            // not valid JSON; format Detect: before any key told the format
    JsonNotObject,          // the document is not an object
    JsonNoItems,            // the document has no list "items"
    JsonItemsTwice,         // a second "items", after items of the first were handed on
    JsonUnknown,            // JSON whose top-level keys tell none of the JSON rows
    JsonZipMember,          // JSON told as the member (column) of the zip row format, read only there
    // Proton Pass's JSON export.
    JsonNoVaults,                  // the document has no object or list "vaults"
    JsonVaultMalformed,            // a vault that is no object, or whose "items" is no list
    JsonDataNotObject,             // an item's "data"
    JsonMetadataNotObject,         // a login item's "data.metadata"
    JsonTitleNotString,            // its "data.metadata.name"
    JsonContentNotObject,          // its "data.content"
    JsonContentUsernameNotString,  // its "itemUsername", "itemEmail" or "username"
    JsonContentPasswordNotString,  // its "data.content.password"
    // 1Password's .1pux export (its export.data, JSON); detail: a key's path.
    OnePuxNoAccounts,  // the document is not an object with a list "accounts"
    OnePuxListTwice,   // a second detail ("accounts", "vaults", "items"), after entries of the first were handed on
    OnePuxNotString,   // a login item's detail
    OnePuxNotObject,   // a login item's detail
    OnePuxNotList,     // a login item's detail
    // KeePass's XML export.
    XmlLongMarkup,         // a piece of markup longer than bound bytes
    XmlDoctype,            // a document type declaration
    XmlOutOfMemory,        // more memory than any export needs
    XmlNotWellFormed,      // detail: the parser's name for the fault
    XmlLongName,           // a name longer than bound bytes
    XmlTooManyNames,       // more than bound distinct names
    XmlNotKeePass,         // another document element
    XmlTooDeep,            // nested deeper than bound
    XmlProtected,          // an encrypted value: the XML inside a database
    XmlValueBeforeKey,     // a field whose Value comes before its Key
    XmlFieldAfterHistory,  // a field after the entry's History
    XmlTooManyFormer,      // more than bound different former passwords of an entry
    XmlLateGroupName,      // a group's Name after more than bound bytes of held entries
};
// One past the last code, for tables over every code.
constexpr int ReasonCodeCount = static_cast<int>(ReasonCode::XmlLateGroupName) + 1;

// The known column names a reason shows at most; the others are counted.
constexpr std::size_t ReasonNamesLimit = 6;
// The formats a reason names at most.
constexpr std::size_t ReasonFormatsLimit = 4;

struct Reason {
    ReasonCode code = ReasonCode::NoEntries;
    std::uint64_t line = 0;                      // where it was found; 0 for the input as a whole
    ExportFormat format = ExportFormat::Detect;  // the format concerned (given, or read as)
    ExportFormat other = ExportFormat::Detect;   // another format the input plainly is
    ExportKind syntax = ExportKind::Csv;         // what the input is, for NotThatSyntax
    ReasonCode cause = ReasonCode::NoEntries;    // the CSV rule a header broke, for HeaderNotCsv
    std::uint64_t number = 0;                    // a count of the input
    std::uint64_t bound = 0;                     // a limit, from its constant
    char separator = 0;                          // of a header: ',', ';' or TAB
    // Known column names of a header (texts of the format table or of the
    // general password-column rule, never of the input), and how many of
    // its other columns were only counted.
    const char* names[ReasonNamesLimit] = {};
    std::size_t nameCount = 0;
    std::uint64_t otherColumns = 0;
    const char* column = nullptr;  // a column or a zip row's member of the format table
    // The formats that read an export without a header (their --format
    // names), for a first line that is no header: the way out.
    ExportFormat formats[ReasonFormatsLimit] = {};
    std::size_t formatCount = 0;
    const char* detail = nullptr;  // the XML parser's own, constant, name for a fault; a JSON key's path

    Reason() = default;
    Reason(ReasonCode reasonCode, std::uint64_t reasonLine) : code(reasonCode), line(reasonLine) {}

    // Shows a known column name, or counts it once the names are full.
    void AddColumn(const char* knownName) {
        if (knownName && nameCount < ReasonNamesLimit)
            names[nameCount++] = knownName;
        else
            ++otherColumns;
    }
    void AddFormat(ExportFormat reader) {
        if (formatCount < ReasonFormatsLimit) formats[formatCount++] = reader;
    }
};

// A reason whose argument is a limit of the reader.
inline Reason Limited(ReasonCode code, std::uint64_t line, std::uint64_t bound) {
    Reason reason(code, line);
    reason.bound = bound;
    return reason;
}
