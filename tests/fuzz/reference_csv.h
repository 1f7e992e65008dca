// A plain CSV parser for the fuzz targets to hold the export readers against:
// the whole text at once, by RFC 4180 or KeePass 1.x's backslash escapes,
// record by record, each with the fields the rules give and whether it broke
// them.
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
    bool broken = false;  // malformed: a stray quote, text after a closing quote, or still open at the end
};

// Rules: fields are separated by the separator, records end in "\n" or
// "\r\n"; a field in quotes may hold separators, line breaks and quotes,
// written "" (doubled) or \" with \\ for a backslash (backslash, where any
// other \ is kept as it is); nothing is trimmed. One byte-order mark at the
// start is skipped, an empty line between records is no record, and a '\r'
// that ends the input is dropped. A quote inside an unquoted field is a byte
// of it; a quote followed by anything but a separator or a line end closed
// nothing: it is a byte of the quoted field, which goes on. Either breaks the
// record, as does a quoted field still open at the end of the input (which
// ends the record). The first record (the header) is always read with
// doubled quotes.
class CsvParser {
public:
    CsvParser(std::string_view text, bool backslash, char separator = ',')
        : text_(text), backslash_(backslash), separator_(separator) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    }

    std::vector<CsvRecord> Parse() {
        std::vector<CsvRecord> records;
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
            if (text_[pos_] == '\r' && pos_ + 1 == text_.size()) break;  // a '\r' that ends the input
            records.push_back(ParseRecord(backslash_ && !records.empty()));
        }
        return records;
    }

private:
    bool At(std::size_t pos, char c) const { return pos < text_.size() && text_[pos] == c; }

    // Whether a line end (or the end of the input) is at pos_; if so, steps over it.
    bool EndOfRecord() {
        if (pos_ == text_.size()) return true;
        if (At(pos_, '\n')) {
            ++pos_;
            ++line_;
            return true;
        }
        if (At(pos_, '\r') && At(pos_ + 1, '\n')) {
            pos_ += 2;
            ++line_;
            return true;
        }
        if (At(pos_, '\r') && pos_ + 1 == text_.size()) {
            ++pos_;
            return true;
        }
        return false;
    }

    CsvRecord ParseRecord(bool backslash) {
        CsvRecord record{line_, {}, false};
        for (;;) {
            std::string field;
            if (At(pos_, '"')) {
                ++pos_;
                for (;;) {
                    if (pos_ == text_.size()) {  // still open at the end
                        record.broken = true;
                        record.fields.push_back(std::move(field));
                        return record;
                    }
                    const char c = text_[pos_];
                    if (backslash && c == '\\') {
                        if (At(pos_ + 1, '"') || At(pos_ + 1, '\\')) {
                            field += text_[pos_ + 1];
                            pos_ += 2;
                        } else {  // kept, and the next byte read as usual
                            field += c;
                            ++pos_;
                        }
                        continue;
                    }
                    if (c != '"') {
                        if (c == '\n') ++line_;
                        field += c;
                        ++pos_;
                        continue;
                    }
                    if (!backslash && At(pos_ + 1, '"')) {
                        field += '"';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;  // a closing quote, if a separator or a line end follows
                    if (At(pos_, separator_) || pos_ == text_.size() || At(pos_, '\n') ||
                        (At(pos_, '\r') && (At(pos_ + 1, '\n') || pos_ + 1 == text_.size())))
                        break;
                    record.broken = true;
                    field += '"';
                    if (At(pos_, '\r')) {
                        field += '\r';
                        ++pos_;
                    }
                }
            } else {
                while (pos_ < text_.size() && !At(pos_, separator_) && !At(pos_, '\n') &&
                       !(At(pos_, '\r') && (At(pos_ + 1, '\n') || pos_ + 1 == text_.size()))) {
                    if (At(pos_, '"')) record.broken = true;
                    field += text_[pos_++];
                }
            }
            record.fields.push_back(std::move(field));
            if (At(pos_, separator_)) {
                ++pos_;
                continue;
            }
            EndOfRecord();
            return record;
        }
    }

    std::string_view text_;
    bool backslash_;
    char separator_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
};

inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The first line of the text, as the readers take a header from it: after a
// byte-order mark and any line ends, without its own.
inline std::string_view FirstLine(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && (text[0] == '\r' || text[0] == '\n')) text.remove_prefix(1);
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace reference
