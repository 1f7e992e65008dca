#include "exports/export_formats.h"

#include <cstring>

#include "exports/json/bitwarden_json.h"
#include "exports/json/onepux_json.h"
#include "exports/json/proton_json.h"

// Marks a title for the catalogue (xgettext's keyword); the front ends
// translate it where they show it.
#define N_(text) text

namespace {

const ExportFormatInfo Rows[] = {
    {ExportFormat::KeePass,
     "keepass",
     N_("KeePass CSV (1.x)"),
     ExportKind::Csv,
     {CsvQuoting::Backslash,
      CsvShape::Columns,
      {"account", "login name", "password", "web site", "comments"},
      "password",
      {},
      {"account"},
      {"login name"},
      {}}},
    {ExportFormat::KeePassXC,
     "keepassxc",
     N_("KeePassXC CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"group", "title", "username", "password", "url", "notes"},
      "password",
      {"group"},
      {"title"},
      {"username"},
      {}}},
    {ExportFormat::KeePassXml, "keepass-xml", N_("KeePass XML"), ExportKind::Xml, {}},
    {ExportFormat::Bitwarden,
     "bitwarden",
     N_("Bitwarden CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"type", "name", "login_username", "login_password"},
      "login_password",
      {"folder", "collections"},
      {"name"},
      {"login_username"},
      {CsvFind::Marks, "type", "login"}}},
    {ExportFormat::BitwardenJson,
     "bitwarden",
     N_("Bitwarden JSON"),
     ExportKind::Json,
     {},
     {{"encrypted", "passwordProtected", "encKeyValidation_DO_NOT_EDIT", "folders", "collections", "items"},
      "Bitwarden",
      {N_("export the vault again from Bitwarden in the file format \"JSON\", not \"JSON (Encrypted)\""),
       N_("in Bitwarden, choose File → Export vault again, with the file format \"JSON\", not \"JSON "
          "(Encrypted)\", then open that file.")},
      nullptr,
      ReadBitwardenJson}},
    {ExportFormat::BitwardenZip,
     "bitwarden",
     N_("Bitwarden ZIP"),
     ExportKind::Zip,
     {},
     {},
     {"data.json", ExportFormat::BitwardenJson}},
    {ExportFormat::Firefox,
     "firefox",
     N_("Firefox CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"url", "username", "password", "httprealm", "formactionorigin"},
      "password",
      {},
      {"url"},
      {"username"},
      {}}},
    {ExportFormat::LastPass,
     "lastpass",
     N_("LastPass CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"url", "username", "password", "extra", "name", "grouping"},
      "password",
      {"grouping"},
      {"name"},
      {"username"},
      // A secure note's URL is "http://sn".
      {CsvFind::Marks, "url", nullptr, CsvAlternative::Entities, false, "http://sn"}}},
    {ExportFormat::OnePassword,
     "1password",
     N_("1Password CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"title", "url", "username", "password", "favorite", "archived"},
      "password",
      {},
      {"title"},
      {"username"},
      {}}},
    {ExportFormat::Apple,
     "apple",
     N_("Apple Passwords CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"title", "url", "username", "password", "otpauth"},
      "password",
      {},
      {"title"},
      {"username"},
      {}}},
    {ExportFormat::OnePassword6,
     "1password6",
     N_("1Password 6 CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"title", "type", "username", "password", "url", "notes"},
      "password",
      {},
      {"title", "url"},
      {"username"},
      {}}},
    {ExportFormat::OnePassword4,
     "1password4",
     N_("1Password 4 CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"title", "notes", "username", "password", "url"},
      "password",
      {},
      {"title", "url"},
      {"username"},
      {}}},
    {ExportFormat::OnePux,
     "1pux",
     N_("1Password 1PUX"),
     ExportKind::Zip,
     {},
     {},
     {"export.data", ExportFormat::OnePuxData}},
    {ExportFormat::OnePuxData,
     "1pux",
     N_("1Password 1PUX data"),
     ExportKind::Json,
     {},
     {{"accounts"},
      "1Password",
      {N_("export the data again from 1Password, in the 1PUX format"),
       N_("in 1Password, choose File → Export again, in the 1PUX format, then open the .1pux file it saves.")},
      nullptr,
      ReadOnePuxJson,
      true}},
    {ExportFormat::Dashlane,
     "dashlane",
     N_("Dashlane CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"username", "username2", "username3", "title", "password", "note", "url", "category"},
      "password",
      {"category"},
      {"title", "url"},
      {"username", "username2"},
      {}}},
    {ExportFormat::DashlaneZip,
     "dashlane",
     N_("Dashlane ZIP"),
     ExportKind::Zip,
     {},
     {},
     {"credentials.csv", ExportFormat::Dashlane}},
    {ExportFormat::RoboForm,
     "roboform",
     N_("RoboForm CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::OpenEnd,
      {"name", "url", "login", "pwd", "note", "folder"},
      "pwd",
      {"folder"},
      {"name", "url"},
      {"login"},
      {}}},
    {ExportFormat::NordPass,
     "nordpass",
     N_("NordPass CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"name", "url", "username", "password", "note", "cardnumber", "folder"},
      "password",
      {"folder"},
      {"name", "url"},
      {"username"},
      {CsvFind::Marks, "type", "password"}}},
    {ExportFormat::ProtonPass,
     "protonpass",
     N_("Proton Pass CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      // Of the current header and the older one, without email and vault.
      {"type", "name", "url", "username", "password", "totp", "createtime", "modifytime"},
      "password",
      {"vault"},
      {"name", "url"},
      {"username", "email"},
      {CsvFind::Marks, "type", "login"}}},
    {ExportFormat::ProtonPassJson,
     "protonpass",
     N_("Proton Pass JSON"),
     ExportKind::Json,
     {},
     {{"encrypted", "version", "userId", "vaults"},
      "Proton Pass",
      {N_("export the data again from Proton Pass without encryption (no PGP passphrase), and audit the zip it "
          "saves as it is, or export CSV"),
       N_("in Proton Pass, choose Settings → Export again, without encryption (no PGP passphrase), then open the "
          "zip it saves as it is, or export CSV and open that.")},
      "-----BEGIN PGP MESSAGE-----",
      ReadProtonPassJson}},
    {ExportFormat::ProtonPassZip,
     "protonpass",
     N_("Proton Pass ZIP"),
     ExportKind::Zip,
     {},
     {},
     {"Proton Pass/data.json", ExportFormat::ProtonPassJson}},
    {ExportFormat::SafeInCloud,
     "safeincloud",
     N_("SafeInCloud CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"title", "login", "password", "url", "notes"},
      "password",
      {},
      {"title", "url"},
      {"login"},
      {}}},
    {ExportFormat::Enpass,
     "enpass",
     N_("Enpass CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled, CsvShape::Pairs, {"title", "field", "value", "note"}, "value", {}, {}, {}, {}}},
    // No header: the columns by position, then custom fields as pairs of a
    // name and a value, never read.
    {ExportFormat::Keeper,
     "keeper",
     N_("Keeper CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::OpenEnd,
      {"folder", "title", "login", "password", "website address", "notes", "shared folder", "custom fields"},
      "password",
      {"folder"},
      {"title", "website address"},
      {"login"},
      {CsvFind::Positions}}},
    // The current header names the entry "Password Name", the older one
    // "Secret Name"; both keep the username and password in SecretData.
    {ExportFormat::ZohoVault,
     "zohovault",
     N_("Zoho Vault CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"secretdata", "customdata"},
      "secretdata",
      {},
      {"password name", "secret name"},
      {},
      {CsvFind::Marks, nullptr, nullptr, CsvAlternative::None, false, nullptr, "password", "user name"}}},
    {ExportFormat::Chrome,
     "chrome",
     N_("Chrome or Edge CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      CsvShape::Columns,
      {"name", "url", "username", "password"},
      "password",
      {},
      {"name"},
      {"username"},
      {CsvFind::Marks, nullptr, nullptr, CsvAlternative::None, true}}},
    {ExportFormat::PasswordColumn,
     "password-column",
     N_("CSV with a password column"),
     ExportKind::Csv,
     {CsvQuoting::Doubled, CsvShape::Columns, {}, nullptr, {}, {}, {}, {CsvFind::NameRule}}},
    {ExportFormat::Column,
     nullptr,
     N_("CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled, CsvShape::Columns, {}, nullptr, {}, {}, {}, {CsvFind::GivenOnly}}},
    {ExportFormat::Lines, "lines", N_("one password a line"), ExportKind::Lines, {}},
};

// The general rule's names, in order of preference: English, then the
// German, French and Chinese names seen in exports and hand-made lists.
const char* const PasswordNames[] = {"password", "pass", "pwd", "passwort", "mot de passe", "密码", "口令"};
const char* const TitleNames[] = {"title", "name", "account", "site", "website", "url", "标题", "名称", "网站", "网址"};
const char* const UsernameNames[] = {"username", "user", "login", "email", "用户名", "账号"};

template <std::size_t N>
ColumnNames Names(const char* const (&names)[N]) {
    return {names, names + N};
}

}  // namespace

const ExportFormatInfo* ExportFormatRows::begin() const { return Rows; }
const ExportFormatInfo* ExportFormatRows::end() const { return Rows + sizeof Rows / sizeof Rows[0]; }
ExportFormatRows ExportFormats() { return {}; }

const ExportFormatInfo* ExportFormatOfKind(ExportKind kind, const ExportFormatInfo* named) {
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != kind) continue;
        if (!named || (row.name && named->name && std::strcmp(row.name, named->name) == 0)) return &row;
    }
    return nullptr;
}

const ExportFormatInfo* CsvFormatFinding(CsvFind find) {
    for (const ExportFormatInfo& row : ExportFormats())
        if (row.kind == ExportKind::Csv && row.csv.quirks.find == find) return &row;
    return nullptr;
}

const ExportFormatInfo* ExportFormatRow(ExportFormat format) {
    for (const ExportFormatInfo& row : ExportFormats())
        if (row.format == format) return &row;
    return nullptr;
}

const char* ExportFormatName(ExportFormat format) {
    const ExportFormatInfo* row = ExportFormatRow(format);
    if (!row) return "detect";
    return row->name ? row->name : "column";
}

bool ExportFormatFromName(std::string_view name, ExportFormat& format) {
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.name && name == row.name) {
            format = row.format;
            return true;
        }
    }
    return false;
}

std::string ExportFormatNameList() {
    std::string list;
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (!row.name) continue;
        ExportFormat first;
        if (ExportFormatFromName(row.name, first) && first != row.format) continue;  // named already
        if (!list.empty()) list += ", ";
        list += row.name;
    }
    return list;
}

ColumnNames PasswordColumnNames() { return Names(PasswordNames); }
ColumnNames TitleColumnNames() { return Names(TitleNames); }
ColumnNames UsernameColumnNames() { return Names(UsernameNames); }

namespace {

bool SameColumnName(std::string_view field, const char* lowerName) {
    if (!lowerName || field.size() != std::strlen(lowerName)) return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerName[i]) return false;
    }
    return true;
}

}  // namespace

const char* KnownColumnName(std::string_view field) {
    for (ColumnNames names : {PasswordColumnNames(), TitleColumnNames(), UsernameColumnNames()})
        for (const char* name : names)
            if (SameColumnName(field, name)) return name;
    for (const ExportFormatInfo& row : ExportFormats()) {
        // An export without a header has no names in it.
        if (row.kind != ExportKind::Csv || row.csv.quirks.find == CsvFind::Positions) continue;
        const CsvColumns& csv = row.csv;
        for (const char* name : csv.marks)
            if (SameColumnName(field, name)) return name;
        for (const char* const* names : {csv.groups, csv.titles, csv.usernames})
            for (std::size_t i = 0; i < 2; ++i)
                if (SameColumnName(field, names[i])) return names[i];
        if (SameColumnName(field, csv.password)) return csv.password;
    }
    return nullptr;
}
