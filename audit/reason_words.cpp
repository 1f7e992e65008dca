#include "audit/reason_words.h"

#include <iterator>

#include "i18n/catalogue.h"

namespace {

// The code names, in the order of ReasonCode.
constexpr const char* CodeNames[] = {
    "keepass-database",
    "zip-archive",
    "zip-member-twice",
    "zip-encrypted",
    "zip-method",
    "zip-member-too-large",
    "zip-damaged",
    "zip-held-too-large",
    "binary-data",
    "no-entries",
    "not-that-format",
    "text-not-that-format",
    "other-format-header",
    "no-header-for-column",
    "first-line-too-long",
    "header-too-long",
    "header-too-many-columns",
    "several-password-columns",
    "first-line-not-csv",
    "no-header",
    "unknown-header",
    "no-password-column",
    "no-csv-record",
    "header-not-csv",
    "column-not-for-pairs",
    "not-that-header",
    "no-column-given",
    "no-format-password-column",
    "no-given-column",
    "column-only-for-csv",
    "column-without-header",
    "csv-stray-quote",
    "csv-text-after-quote",
    "csv-open-quote",
    "csv-field-count",
    "csv-cell-too-long",
    "json-too-deep",
    "encrypted-export",
    "json-item-not-object",
    "json-name-not-string",
    "json-login-not-object",
    "json-username-not-string",
    "json-password-not-string",
    "json-history-not-list",
    "json-history-no-password",
    "json-too-many-former",
    "json-too-many-names",
    "json-long-markup",
    "json-broken-after-items",
    "json-invalid",
    "json-not-object",
    "json-no-items",
    "json-items-twice",
    "json-unknown",
    "json-zip-member",
    "json-no-vaults",
    "json-vault-malformed",
    "json-data-not-object",
    "json-metadata-not-object",
    "json-title-not-string",
    "json-content-not-object",
    "json-content-username-not-string",
    "json-content-password-not-string",
    "1pux-no-accounts",
    "1pux-list-twice",
    "1pux-not-string",
    "1pux-not-object",
    "1pux-not-list",
    "xml-long-markup",
    "xml-doctype",
    "xml-out-of-memory",
    "xml-not-well-formed",
    "xml-long-name",
    "xml-too-many-names",
    "xml-not-keepass",
    "xml-too-deep",
    "xml-protected",
    "xml-value-before-key",
    "xml-field-after-history",
    "xml-too-many-former",
    "xml-late-group-name",
};
static_assert(std::size(CodeNames) == ReasonCodeCount, "a name for every reason code");

// The catalogue as one wording uses it: translated, or English (the keys)
// for JSON. Within this file _ and P_ go through it; xgettext still finds
// their texts by the same keywords.
struct Words {
    bool english;
    ReasonAudience audience;

    const char* Text(const char* msgid) const { return english ? msgid : TranslateText(msgid); }
    const char* Plural(const char* singular, const char* plural, std::uint64_t n) const {
        return english ? (n == 1 ? singular : plural) : TranslatePlural(singular, plural, n);
    }
    bool Window() const { return audience == ReasonAudience::Window; }
};

#undef _
#undef P_
#define _(text) words.Text(text)
#define P_(singular, plural, n) words.Plural(singular, plural, n)

std::string Number(std::uint64_t n) { return std::to_string(n); }

std::string Title(const Words& words, ExportFormat format) {
    const ExportFormatInfo* row = ExportFormatRow(format);
    return row ? _(row->title) : _("unknown format");
}

// The manager a reason names: a JSON row's, or else the format's title.
std::string Manager(const Words& words, ExportFormat format) {
    const ExportFormatInfo* row = ExportFormatRow(format);
    return row && row->json.manager ? row->json.manager : Title(words, format);
}

// The JSON exports read alone, by their titles.
std::string JsonTitles(const Words& words) {
    std::string titles;
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != ExportKind::Json || row.json.zippedOnly) continue;
        if (!titles.empty()) titles += ", ";
        titles += _(row.title);
    }
    return titles;
}

// "name, login and 2 other columns": the known names shown, the others counted.
std::string ColumnsText(const Words& words, const Reason& reason) {
    std::string names;
    for (std::size_t i = 0; i < reason.nameCount; ++i) {
        if (i > 0) names += ", ";
        names += reason.names[i];
    }
    const std::uint64_t others = reason.otherColumns;
    if (reason.nameCount == 0) return FormatText(P_("%s column", "%s columns", others), {Number(others)});
    if (others == 0) return names;
    return FormatText(P_("%s and %s other column", "%s and %s other columns", others), {names, Number(others)});
}

// "export.data, data.json": the names of a reason (a zip's members looked for).
std::string NamesText(const Reason& reason) {
    std::string names;
    for (std::size_t i = 0; i < reason.nameCount; ++i) names += (i > 0 ? ", " : "") + std::string(reason.names[i]);
    return names;
}

// "its columns, separated by ';': name, login and 2 other columns".
std::string HeaderColumnsText(const Words& words, const Reason& reason) {
    const std::string separator = reason.separator == '\t'
                                      ? std::string(_("separated by TAB"))
                                      : FormatText(_("separated by '%s'"), {std::string(1, reason.separator)});
    return FormatText(_("its columns, %s: %s"), {separator, ColumnsText(words, reason)});
}

// The exports the window reads, by the titles of the format table.
std::string ExportTitles(const Words& words) {
    std::string titles;
    for (const ExportFormatInfo& row : ExportFormats()) {
        // Not the general rules (no manager's), nor an export without a
        // header, which only a --format reads.
        if (row.kind == ExportKind::Lines || (row.kind == ExportKind::Csv && row.csv.quirks.find != CsvFind::Marks))
            continue;
        if (row.kind == ExportKind::Json && row.json.zippedOnly) continue;  // its zip's row names it
        if (!titles.empty()) titles += ", ";
        titles += _(row.title);
    }
    return titles;
}

// The way out of a first line that is no header, by the formats the reason
// names that read an export without one: the command line's names them
// ("a CSV export without a header is read only with --format keeper"); the
// window's, for a window that cannot be told a format, says which it does
// not read, or nothing.
std::string HeaderlessText(const Words& words, const Reason& reason) {
    std::string names;
    for (std::size_t i = 0; i < reason.formatCount; ++i) {
        if (i > 0) names += ", ";
        names += words.Window() ? Title(words, reason.formats[i]) : ExportFormatName(reason.formats[i]);
    }
    if (words.Window())
        return names.empty() ? std::string()
                             : FormatText(_("An export without a header (%s) cannot be read in this window."), {names});
    if (names.empty()) return _("no --format reads a CSV export without a header");
    return FormatText(_("a CSV export without a header is read only with --format %s"), {names});
}

// A reason's words, then the way out for an export without a header, if any.
std::string WithHeaderlessText(const Words& words, const Reason& reason, const std::string& text) {
    const std::string headerless = HeaderlessText(words, reason);
    if (headerless.empty()) return text;
    return FormatText(words.Window() ? _("%s %s") : _("%s; %s"), {text, headerless});
}

// The window's way out of a header it does not know.
std::string ExportAgainText(const Words& words) {
    return FormatText(_("This program reads these exports: %s. Export the passwords again from the password "
                        "manager, and open that file as it is, without saving it again in a spreadsheet."),
                      {ExportTitles(words)});
}

std::string CsvFaultText(const Words& words, ReasonCode code, std::uint64_t fields, std::uint64_t headerFields) {
    switch (code) {
        case ReasonCode::CsvStrayQuote: return _("a quote inside a field that does not start with one");
        case ReasonCode::CsvTextAfterQuote: return _("text after the closing quote of a field");
        case ReasonCode::CsvQuoteOpen: return _("a quoted field is still open at the end of the input");
        case ReasonCode::CsvFieldCount:
            return FormatText(P_("%s field where the header has %s", "%s fields where the header has %s", fields),
                              {Number(fields), Number(headerFields)});
        default: return {};
    }
}

std::string Worded(const Words& words, const Reason& reason, std::string_view column) {
    const std::string format = Title(words, reason.format);
    const ExportFormatInfo* row = ExportFormatRow(reason.format);
    const std::string named = reason.column ? reason.column : "";  // a member or key of the format table
    const std::string key = reason.detail ? reason.detail : "";    // a JSON key's path
    const std::string bound = Number(reason.bound);
    switch (reason.code) {
        case ReasonCode::KeePassDatabase:
            if (words.Window())
                return _(
                    "this is the KeePass database itself, not an export: in KeePass or KeePassXC, export it as "
                    "XML or CSV with File/Database → Export, then open the exported file.");
            return _(
                "a KeePass database, not an export: export it first, for example "
                "keepassxc-cli export --format csv DB | qelvo-cli --audit");
        case ReasonCode::ZipArchive:
            if (words.Window())
                return FormatText(_("a ZIP archive (an Excel workbook, for example) that holds no export this "
                                    "program reads (none of %s): export the passwords from the password manager "
                                    "as CSV, and open that file as it is, without saving it again in a "
                                    "spreadsheet."),
                                  {NamesText(reason)});
            return FormatText(_("a ZIP archive (an Excel workbook, for example) that holds no export this program "
                                "reads (none of %s): export the passwords as CSV, or save the workbook as CSV"),
                              {NamesText(reason)});
        case ReasonCode::ZipMemberTwice:
            return FormatText(_("a ZIP archive that holds %s twice, so which one is the export cannot be told: "
                                "export the passwords again"),
                              {named});
        case ReasonCode::ZipEncrypted:
            return FormatText(_("the %s in this ZIP archive is encrypted: export the passwords again without a "
                                "password on the archive"),
                              {named});
        case ReasonCode::ZipMethod:
            if (words.Window())
                return FormatText(_("the %s in this ZIP archive is compressed in a way this program does not read "
                                    "(only stored or deflated): unpack the archive, and open %s."),
                                  {named, named});
            return FormatText(_("the %s in this ZIP archive is compressed in a way this program does not read (only "
                                "stored or deflated): unpack the archive, and audit %s"),
                              {named, named});
        case ReasonCode::ZipMemberTooLarge:
            return FormatText(_("the %s in this ZIP archive declares more than %s GiB, which no export has"),
                              {named, Number(reason.bound >> 30)});
        case ReasonCode::ZipDamaged:
            return _(
                "a damaged ZIP archive (a header, the data, a size or a checksum is wrong): export the passwords "
                "again");
        case ReasonCode::ZipHeldTooLarge:
            return FormatText(_("a ZIP archive of more than %s MiB on standard input: name the file instead, which "
                                "is read where it lies"),
                              {Number(reason.bound >> 20)});
        case ReasonCode::BinaryData: return _("binary data, not a password manager's export");
        case ReasonCode::NoEntries:
            if (reason.number == 0) return _("no entries");
            return FormatText(P_("no entries, only %s non-login record (a note, a card, ...)",
                                 "no entries, only %s non-login records (notes, cards, ...)", reason.number),
                              {Number(reason.number)});
        case ReasonCode::NotThatSyntax:
            return FormatText(_("this is %s, not a %s export: leave out --format, or give the format of the file"),
                              {reason.syntax == ExportKind::Json  ? _("JSON")
                               : reason.syntax == ExportKind::Zip ? _("a ZIP archive")
                                                                  : _("XML"),
                               format});
        case ReasonCode::TextNotThatFormat:
            return FormatText(_("this is not a %s export: its first line is text"), {format});
        case ReasonCode::OtherFormatHeader:
            return FormatText(_("this is the header of a %s export, not of a %s one: leave out --format, "
                                "or give --format %s"),
                              {Title(words, reason.other), format, ExportFormatName(reason.other)});
        case ReasonCode::NoHeaderForColumn:
            return FormatText(_("the first line is no CSV header, so it has no column \"%s\""), {column});
        case ReasonCode::FirstLineTooLong:
            if (words.Window())
                return FormatText(_("the first line is too long for a CSV header (over %s MiB): this is no export "
                                    "this program reads."),
                                  {Number(reason.bound >> 20)});
            return FormatText(_("the first line is too long for a CSV header (over %s MiB); read the file one "
                                "password a line with --format lines"),
                              {Number(reason.bound >> 20)});
        case ReasonCode::HeaderTooLong:
            return FormatText(_("the header is longer than %s MiB"), {Number(reason.bound >> 20)});
        case ReasonCode::HeaderTooManyColumns: return FormatText(_("the header has more than %s columns"), {bound});
        case ReasonCode::SeveralPasswordColumns:
            if (words.Window())
                return FormatText(_("the header has more than one password column (%s), and this program cannot "
                                    "tell which one to read."),
                                  {ColumnsText(words, reason)});
            return FormatText(_("the header has more than one password column (%s): give the one to read "
                                "with --column NAME"),
                              {ColumnsText(words, reason)});
        case ReasonCode::FirstLineNotCsv:
            if (words.Window())
                return WithHeaderlessText(
                    words, reason,
                    FormatText(_("the first line is not a CSV header (%s). %s"),
                               {CsvFaultText(words, reason.cause, 0, 0), ExportAgainText(words)}));
            return WithHeaderlessText(words, reason,
                                      FormatText(_("the first line is not a CSV header (%s); read the file one "
                                                   "password a line with --format lines"),
                                                 {CsvFaultText(words, reason.cause, 0, 0)}));
        case ReasonCode::NoHeader:
            if (words.Window())
                return WithHeaderlessText(
                    words, reason,
                    _("the file has no header: its first line names no column of a password manager's export. "
                      "Export the passwords again from the password manager, and open that file as it is, "
                      "without saving it again in a spreadsheet."));
            return FormatText(_("no header: the first line names no column of a password manager's export, and "
                                "the file holds records of %s fields; %s"),
                              {Number(reason.number), HeaderlessText(words, reason)});
        case ReasonCode::UnknownHeader:
            if (words.Window())
                return WithHeaderlessText(words, reason,
                                          FormatText(_("the first line is no header this program knows: it names no "
                                                       "column of a password manager's export. %s"),
                                                     {ExportAgainText(words)}));
            return WithHeaderlessText(
                words, reason,
                FormatText(P_("the first line is no header this program knows: its %s field names no column of "
                              "a password manager's export; give the password column with --column NAME, or "
                              "read the file one password a line with --format lines",
                              "the first line is no header this program knows: its %s fields name no column of "
                              "a password manager's export; give the password column with --column NAME, or "
                              "read the file one password a line with --format lines",
                              reason.number),
                           {Number(reason.number)}));
        case ReasonCode::NoPasswordColumn:
            if (words.Window())
                return WithHeaderlessText(words, reason,
                                          FormatText(_("a CSV file with %s; none names a password. %s"),
                                                     {ColumnsText(words, reason), ExportAgainText(words)}));
            return WithHeaderlessText(words, reason,
                                      FormatText(_("a CSV export with %s; none names a password: give the password "
                                                   "column with --column NAME, or read the file one password a line "
                                                   "with --format lines"),
                                                 {ColumnsText(words, reason)}));
        case ReasonCode::NoCsvRecord: return _("no header: the input holds no CSV record");
        case ReasonCode::HeaderNotCsv:
            return FormatText(_("the header is not a CSV record: %s"),
                              {CsvFaultText(words, reason.cause, reason.number, reason.bound)});
        case ReasonCode::ColumnNotForPairs:
            return FormatText(_("a column name does not apply to %s, whose records are labels and values"), {format});
        case ReasonCode::NotThatHeader:
            return FormatText(_("the header is not that of a %s export: %s"),
                              {format, HeaderColumnsText(words, reason)});
        case ReasonCode::NoColumnGiven: return _("no column given: name the column that holds the passwords");
        case ReasonCode::NoFormatPasswordColumn:
            return FormatText(_("the header has no column \"%s\", which holds the passwords in a %s export; %s"),
                              {reason.column ? reason.column : "", format, HeaderColumnsText(words, reason)});
        case ReasonCode::NoGivenColumn:
            return FormatText(_("the header has no column \"%s\"; %s"), {column, HeaderColumnsText(words, reason)});
        case ReasonCode::ColumnOnlyForCsv:
            return FormatText(_("a column name applies to CSV files only, and this is %s"), {format});
        case ReasonCode::ColumnWithoutHeader:
            return FormatText(_("a column name does not apply to %s, which has no header: leave out --column"),
                              {format});
        case ReasonCode::CsvStrayQuote:
        case ReasonCode::CsvTextAfterQuote:
        case ReasonCode::CsvQuoteOpen: return CsvFaultText(words, reason.code, reason.number, reason.bound);
        case ReasonCode::CsvFieldCount:
            // Of an export without a header: the fields its records have at least.
            if (reason.format != ExportFormat::Detect)
                return FormatText(P_("%s field where a %s record has at least %s",
                                     "%s fields where a %s record has at least %s", reason.number),
                                  {Number(reason.number), format, bound});
            return CsvFaultText(words, reason.code, reason.number, reason.bound);
        case ReasonCode::CsvCellTooLong:
            return FormatText(_("a \"%s\" field longer than %s KiB whose password line does not end within them"),
                              {reason.column ? reason.column : "", Number(reason.bound >> 10)});
        case ReasonCode::JsonTooDeep:
            return FormatText(_("not a %s export: JSON nested more than %s deep"),
                              {Manager(words, reason.format), bound});
        case ReasonCode::EncryptedExport: {
            const char* exportAgain = row ? row->json.exportAgain[words.Window() ? 1 : 0] : nullptr;
            return FormatText(_("an encrypted export cannot be read: %s"),
                              {exportAgain ? _(exportAgain) : _("export it again without encryption")});
        }
        case ReasonCode::JsonItemNotObject: return _("an item that is not a JSON object");
        case ReasonCode::JsonNameNotString: return _("a login item whose \"name\" is not a string");
        case ReasonCode::JsonLoginNotObject: return _("a login item whose \"login\" is not an object");
        case ReasonCode::JsonUsernameNotString: return _("a login item whose \"login.username\" is not a string");
        case ReasonCode::JsonPasswordNotString: return _("a login item whose \"login.password\" is not a string");
        case ReasonCode::JsonHistoryNotList: return _("a login item whose \"passwordHistory\" is not a list");
        case ReasonCode::JsonHistoryNoPassword:
            return _("a login item with an entry of \"passwordHistory\" that holds no password string");
        case ReasonCode::JsonTooManyFormer:
            return FormatText(_("a login item with more than %s former passwords: the rest are not read"), {bound});
        case ReasonCode::JsonTooManyNames:
            return FormatText(_("more than %s folders and collections: the items in this one and the rest are named "
                                "without them"),
                              {bound});
        case ReasonCode::JsonLongMarkup:
            return FormatText(_("not a %s export: more than %s bytes of JSON without a text or a number among them"),
                              {Manager(words, reason.format), bound});
        case ReasonCode::JsonBrokenAfterItems: return _("not valid JSON; the items before this line were read");
        case ReasonCode::JsonInvalid:
            if (!row && words.Window())
                return FormatText(_("not valid JSON, nor any export this program reads. %s"), {ExportAgainText(words)});
            if (!row)
                return _(
                    "not valid JSON, nor any export this program reads; a list of passwords whose first line "
                    "begins with { or [ is read with --format lines");
            if (words.Window())
                return FormatText(_("not valid JSON: export the vault again from %s, and open that file as it is."),
                                  {Manager(words, reason.format)});
            return FormatText(_("not valid JSON: export the vault again from %s; a list of passwords whose first line "
                                "begins with { or [ is read with --format lines"),
                              {Manager(words, reason.format)});
        case ReasonCode::JsonNotObject:
            return FormatText(_("not a %s export: the JSON document is not an object"),
                              {Manager(words, reason.format)});
        case ReasonCode::JsonNoItems: return _("not a Bitwarden export: the JSON document has no list \"items\"");
        case ReasonCode::JsonItemsTwice:
            return _(
                "not a Bitwarden export: a second \"items\", after the items of the first were read (a JSON parser "
                "reads only the last); export the vault again from Bitwarden");
        case ReasonCode::JsonUnknown:
            if (words.Window())
                return FormatText(_("JSON that is no export this program reads. %s"), {ExportAgainText(words)});
            return FormatText(_("JSON that is none of the JSON exports this program reads (%s): export the "
                                "passwords again as one of those; a list of passwords whose first line begins with "
                                "{ or [ is read with --format lines"),
                              {JsonTitles(words)});
        case ReasonCode::JsonZipMember:
            if (words.Window())
                return FormatText(_("this is the %1$s of a %2$s file, which is read as a whole: open that file "
                                    "as it is."),
                                  {named, format});
            return FormatText(_("this is the %1$s of a %2$s file: audit that file as it is, or this one with "
                                "--format %3$s"),
                              {named, format, ExportFormatName(reason.format)});
        case ReasonCode::JsonNoVaults:
            return FormatText(_("not a %s export: the JSON document has no object \"vaults\""),
                              {Manager(words, reason.format)});
        case ReasonCode::JsonVaultMalformed:
            return _("a vault that is not a JSON object, or whose \"items\" is not a list");
        case ReasonCode::JsonDataNotObject: return _("an item whose \"data\" is not an object");
        case ReasonCode::JsonMetadataNotObject: return _("a login item whose \"data.metadata\" is not an object");
        case ReasonCode::JsonTitleNotString: return _("a login item whose \"data.metadata.name\" is not a string");
        case ReasonCode::JsonContentNotObject: return _("a login item whose \"data.content\" is not an object");
        case ReasonCode::JsonContentUsernameNotString:
            return _(
                "a login item whose \"itemUsername\", \"itemEmail\" or \"username\" in \"data.content\" is not a "
                "string");
        case ReasonCode::JsonContentPasswordNotString:
            return _("a login item whose \"data.content.password\" is not a string");
        case ReasonCode::OnePuxNoAccounts:
            return _("not a 1Password export: the JSON document has no list \"accounts\"");
        case ReasonCode::OnePuxListTwice:
            return FormatText(_("not a 1Password export: a second \"%s\", after the items of the first were read (a "
                                "JSON parser reads only the last); export the data again from 1Password"),
                              {key});
        case ReasonCode::OnePuxNotString: return FormatText(_("a login item whose \"%s\" is not a string"), {key});
        case ReasonCode::OnePuxNotObject: return FormatText(_("a login item whose \"%s\" is not an object"), {key});
        case ReasonCode::OnePuxNotList: return FormatText(_("a login item whose \"%s\" is not a list"), {key});
        case ReasonCode::XmlLongMarkup:
            return FormatText(_("a piece of markup (a tag, a comment, a reference) longer than %s KiB, which no "
                                "KeePass export has"),
                              {Number(reason.bound >> 10)});
        case ReasonCode::XmlDoctype:
            return _(
                "an XML file that is not a KeePass export: it has a document type declaration, which KeePass "
                "never writes");
        case ReasonCode::XmlOutOfMemory: return _("reading it takes more memory than any KeePass export needs");
        case ReasonCode::XmlNotWellFormed:
            // TRANSLATORS: %s is the XML parser's English name for the fault.
            return FormatText(_("not well-formed XML: %s"), {reason.detail ? reason.detail : ""});
        case ReasonCode::XmlLongName:
            return FormatText(_("an element or attribute name longer than %s bytes, which no KeePass export has"),
                              {bound});
        case ReasonCode::XmlTooManyNames:
            return FormatText(_("more than %s different element and attribute names, which no KeePass export has"),
                              {bound});
        case ReasonCode::XmlNotKeePass: return _("an XML file that is not a KeePass export");
        case ReasonCode::XmlTooDeep:
            return FormatText(_("elements nested deeper than %s, which no KeePass export has"), {bound});
        case ReasonCode::XmlProtected:
            if (words.Window())
                return _(
                    "an encrypted value (marked Protected): this is the XML inside a KeePass database, not an "
                    "export. In KeePass or KeePassXC, export the database as XML or CSV with File/Database → "
                    "Export, then open the exported file.");
            return _(
                "an encrypted value (marked Protected): this is the XML inside a KeePass database, "
                "not an export; export the database from KeePassXC or KeePass as XML or CSV");
        case ReasonCode::XmlValueBeforeKey:
            return _("a field whose Value comes before its Key, which KeePass never writes");
        case ReasonCode::XmlFieldAfterHistory: return _("a field after the entry's History, which KeePass writes last");
        case ReasonCode::XmlTooManyFormer:
            return FormatText(_("an entry with more than %s different former passwords: the rest are not read"),
                              {bound});
        case ReasonCode::XmlLateGroupName:
            return FormatText(_("a group whose Name comes after more than %s KiB of its entries: those before the "
                                "Name are listed without it"),
                              {Number(reason.bound >> 10)});
    }
    return {};
}

}  // namespace

std::string ReasonText(const Reason& reason, ReasonAudience audience, std::string_view column) {
    return Worded(Words{false, audience}, reason, column);
}

std::string EnglishReasonText(const Reason& reason, std::string_view column) {
    return Worded(Words{true, ReasonAudience::CommandLine}, reason, column);
}

const char* ReasonCodeName(ReasonCode code) {
    const int index = static_cast<int>(code);
    return index >= 0 && index < ReasonCodeCount ? CodeNames[index] : "unknown";
}
