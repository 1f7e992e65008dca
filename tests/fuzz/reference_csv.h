// A plain CSV parser for the fuzz targets to hold the export readers against:
// the whole text at once, by RFC 4180 or KeePass 1.x's backslash escapes.
// It reads only what the rules settle; at anything they call malformed (but
// a record with the wrong number of fields), or leave open, it gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct CsvRecord {
    std::uint64_t line;  // the line it starts on
    std::vector<std::string> fields;
};

// Rules: fields are separated by ',', records end in "\n" or "\r\n"; a field
// in quotes may hold commas, line breaks and quotes, written "" (doubled) or
// \" with \\ for a backslash (backslash, where any other \ is kept as it
// is); nothing is trimmed. One byte-order mark at the start is skipped, an
// empty line between records is no record, and a '\r' that ends the input
// is dropped. The first record (the header) is always read with doubled
// quotes.
class CsvParser {
public:
    CsvParser(std::string_view text, bool backslash) : text_(text), backslash_(backslash) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    }

    // The records, or false when the text is not one the rules settle.
    bool Parse(std::vector<CsvRecord>& records) {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\n') {  // an empty line
                ++pos_;
                ++line_;
                continue;
            }
            if (text_.compare(pos_, 2, "\r\n") == 0) {
                pos_ += 2;
                ++line_;
                continue;
            }
            if (text_[pos_] == '\r') {
                if (pos_ + 1 == text_.size()) break;  // a '\r' that ends the input
                return false;                         // a lone '\r': left open
            }
            CsvRecord record{line_, {}};
            if (!ParseRecord(record, backslash_ && !records.empty())) return false;
            records.push_back(std::move(record));
        }
        return true;
    }

private:
    // Reads one field and what ends it; false when malformed or left open.
    bool ParseRecord(CsvRecord& record, bool backslash) {
        for (;;) {
            std::string field;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                ++pos_;
                for (;;) {
                    if (pos_ == text_.size()) return false;  // still open at the end
                    const char c = text_[pos_];
                    if (backslash && c == '\\' && pos_ + 1 < text_.size() &&
                        (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
                        field += text_[pos_ + 1];
                        pos_ += 2;
                    } else if (!backslash && c == '"' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                        field += '"';
                        pos_ += 2;
                    } else if (c == '"') {
                        ++pos_;
                        break;
                    } else {
                        if (c == '\n') ++line_;
                        field += c;
                        ++pos_;
                    }
                }
            } else {
                while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r') {
                    if (text_[pos_] == '"') return false;  // a quote inside an unquoted field
                    field += text_[pos_++];
                }
            }
            record.fields.push_back(std::move(field));
            if (pos_ == text_.size()) return true;
            const char c = text_[pos_];
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == '\n') {
                ++pos_;
                ++line_;
                return true;
            }
            if (text_.compare(pos_, 2, "\r\n") == 0) {
                pos_ += 2;
                ++line_;
                return true;
            }
            if (c == '\r' && pos_ + 1 == text_.size()) {
                ++pos_;
                return true;
            }
            return false;  // text after a closing quote, or a lone '\r'
        }
    }

    std::string_view text_;
    bool backslash_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
};

inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace reference
