// Reads the exports of password managers (CSV and JSON files) and hands on
// each entry's password with the entry's name, its username and the line its
// record starts on. Text arrives in pieces of any size; a CSV export is read
// in memory that does not grow with the number of entries.
#pragma once

#include <cstddef>
#include <cstdint>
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
    Column,  // any other CSV with a header, the column named by the user
    Lines,   // one password a line
};

struct ExportEntry {
    std::string_view entry;     // the entry's name as the report shows it
    std::string_view username;  // empty when the format has none
    std::string_view password;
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
