#include "io/printable.h"

#include "base/utf8.h"

namespace {

// Text appended to a buffer of a fixed size, without allocating; what
// does not fit is left out.
struct FixedText {
    char* bytes;
    std::size_t size, used = 0;

    FixedText& operator+=(char c) {
        if (used < size) bytes[used++] = c;
        return *this;
    }
    FixedText& operator+=(const char* text) {
        while (*text) *this += *text++;
        return *this;
    }
    void append(std::string_view text, std::size_t at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) *this += text[at + i];
    }
};

template <typename Text>
void AppendHex(Text& text, const char* prefix, unsigned char byte) {
    const char hex[] = "0123456789abcdef";
    text += prefix;
    text += hex[byte >> 4];
    text += hex[byte & 15];
}

// The text with its controls escaped, appended to escaped; inQuotes adds
// the quote and the backslash.
template <typename Text>
void Escape(std::string_view text, bool inQuotes, Text& escaped) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            const unsigned char second = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (byte == 0xC2 && length == 2 && second < 0xA0) {
                AppendHex(escaped, "\\u00", second);  // U+0080 to U+009F
            } else if (length == 0 && byte < 0xA0) {
                AppendHex(escaped, "\\x", byte);
            } else {
                escaped.append(text, i, length == 0 ? 1 : length);
            }
            i += length == 0 ? 1 : length;
            continue;
        }
        switch (text[i]) {
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            case '\'':
            case '\\':
                if (inQuotes) escaped += '\\';
                escaped += text[i];
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    AppendHex(escaped, "\\x", byte);
                } else {
                    escaped += text[i];
                }
        }
        ++i;
    }
}

std::string Escaped(const std::string& text, bool inQuotes) {
    std::string escaped;
    Escape(text, inQuotes, escaped);
    return escaped;
}

}  // namespace

std::string Quoted(const std::string& text) { return "'" + Escaped(text, true) + "'"; }

std::string Printable(const std::string& text) { return Escaped(text, false); }

std::size_t PrintableInto(std::string_view text, char* bytes, std::size_t size) {
    FixedText escaped{bytes, size};
    Escape(text, false, escaped);
    return escaped.used;
}

std::string FileLine(const std::string& name, std::uint64_t line) {
    return line > 0 ? name + ":" + std::to_string(line) : name;
}
