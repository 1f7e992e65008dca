#include "export_formats.h"

#include "catalogue.h"

namespace {

const ExportFormatInfo Rows[] = {
    {ExportFormat::KeePass,
     "keepass",
     N_("KeePass CSV (1.x)"),
     ExportKind::Csv,
     {CsvQuoting::Backslash,
      {"account", "login name", "password", "web site", "comments"},
      "password",
      {},
      "account",
      "login name"}},
    {ExportFormat::KeePassXC,
     "keepassxc",
     N_("KeePassXC CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      {"group", "title", "username", "password", "url", "notes"},
      "password",
      {"group"},
      "title",
      "username"}},
    {ExportFormat::KeePassXml, "keepass-xml", N_("KeePass XML"), ExportKind::Xml, {}},
    {ExportFormat::Bitwarden,
     "bitwarden",
     N_("Bitwarden CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      {"type", "name", "login_username", "login_password"},
      "login_password",
      {"folder", "collections"},
      "name",
      "login_username"}},
    {ExportFormat::BitwardenJson, "bitwarden", N_("Bitwarden JSON"), ExportKind::Json, {}},
    {ExportFormat::Firefox,
     "firefox",
     N_("Firefox CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      {"url", "username", "password", "httprealm", "formactionorigin"},
      "password",
      {},
      "url",
      "username"}},
    {ExportFormat::LastPass,
     "lastpass",
     N_("LastPass CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      {"url", "username", "password", "extra", "name", "grouping"},
      "password",
      {"grouping"},
      "name",
      "username"}},
    {ExportFormat::OnePassword,
     "1password",
     N_("1Password CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled,
      {"title", "url", "username", "password", "favorite", "archived"},
      "password",
      {},
      "title",
      "username"}},
    {ExportFormat::Apple,
     "apple",
     N_("Apple Passwords CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled, {"title", "url", "username", "password", "otpauth"}, "password", {}, "title", "username"}},
    {ExportFormat::Chrome,
     "chrome",
     N_("Chrome CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled, {"name", "url", "username", "password"}, "password", {}, "name", "username"}},
    {ExportFormat::Column,
     nullptr,
     N_("CSV"),
     ExportKind::Csv,
     {CsvQuoting::Doubled, {}, nullptr, {}, nullptr, nullptr}},
    {ExportFormat::Lines, "lines", N_("one password a line"), ExportKind::Lines, {}},
};

}  // namespace

const ExportFormatInfo* ExportFormatRows::begin() const { return Rows; }
const ExportFormatInfo* ExportFormatRows::end() const { return Rows + sizeof Rows / sizeof Rows[0]; }
ExportFormatRows ExportFormats() { return {}; }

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
