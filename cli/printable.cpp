// Texts for messages and reports: quoted, or printable on one line. Apart
// from the rest of qelvo-cli, which the audit window does not link.
#include "options.h"
#include "session.h"

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '\'': quoted += "\\'"; break;
            case '\\': quoted += "\\\\"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    const char hex[] = "0123456789abcdef";
                    quoted += "\\x";
                    quoted += hex[byte >> 4];
                    quoted += hex[byte & 15];
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "'";
}

std::string Printable(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            const std::string quoted = Quoted(text);
            return quoted.substr(1, quoted.size() - 2);
        }
    return text;
}
