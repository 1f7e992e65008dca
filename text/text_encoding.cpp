#include "text/text_encoding.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order_mark.h"
#include "base/utf8.h"
#include "text/gb18030_table.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

// A byte of ASCII text in the detector's pattern: TAB, LF, CR or 0x20-0x7E.
bool IsTextByte(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7F);
}

// Whether the bytes fit "x 00 y 00" (or, big-endian, "00 x 00 y") so far.
bool FitsAsciiPattern(const unsigned char* bytes, std::size_t count, bool bigEndian) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool textPlace = (i % 2 == 0) != bigEndian;
        if (textPlace ? !IsTextByte(bytes[i]) : bytes[i] != 0) return false;
    }
    return true;
}

// The rule of Utf16Detector, on the first count bytes of an input (all of
// them when ended).
Utf16Detection Decide(const unsigned char* bytes, std::size_t count, bool ended) {
    const auto startsWith = [bytes, count](const unsigned char(&mark)[2]) {
        return count >= 2 && bytes[0] == mark[0] && bytes[1] == mark[1];
    };
    if (startsWith(Utf16LittleEndianMark)) return Utf16Detection::LittleEndian;
    if (startsWith(Utf16BigEndianMark)) return Utf16Detection::BigEndian;
    if (count == 1 && (bytes[0] == Utf16LittleEndianMark[0] || bytes[0] == Utf16BigEndianMark[0]))
        return ended ? Utf16Detection::NotUtf16 : Utf16Detection::Undecided;
    if (count >= 1 && bytes[0] == '\n') return Utf16Detection::NotUtf16;
    const std::size_t seen = std::min<std::size_t>(count, 4);
    const bool little = FitsAsciiPattern(bytes, seen, false), big = FitsAsciiPattern(bytes, seen, true);
    if (!little && !big) return Utf16Detection::NotUtf16;
    if (count < 4 && !ended) return Utf16Detection::Undecided;
    if (count < 2) return Utf16Detection::NotUtf16;
    return little ? Utf16Detection::LittleEndian : Utf16Detection::BigEndian;
}

// Appends to a fixed buffer that has room.
char* PutUtf8(char32_t point, char* out) {
    if (point < 0x80) {
        *out++ = static_cast<char>(point);
    } else if (point < 0x800) {
        *out++ = static_cast<char>(0xC0 | point >> 6);
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *out++ = static_cast<char>(0xE0 | point >> 12);
        *out++ = static_cast<char>(0x80 | (point >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | point >> 18);
        *out++ = static_cast<char>(0x80 | (point >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (point >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The length of the valid UTF-8 sequence at bytes, or 0 when there is none;
// then invalid is the length of the longest start of one that could have
// gone on (at least 1), which becomes one U+FFFD.
std::size_t Utf8SequenceAt(const unsigned char* bytes, std::size_t count, std::size_t& invalid) {
    const std::size_t fitting = Utf8Fitting(bytes, count);
    if (fitting != 0 && fitting == Utf8LeadOf(bytes[0]).length) return fitting;
    invalid = std::max<std::size_t>(fitting, 1);
    return 0;
}

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void DecodeUtf8(std::string_view text, std::string& utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t invalid = 0;
        const std::size_t length = Utf8SequenceAt(bytes + i, text.size() - i, invalid);
        if (length != 0) {
            utf8.append(text.data() + i, length);
            i += length;
        } else {
            AppendUtf8(Replacement, utf8);
            i += invalid;
        }
    }
}

// Windows-1252's characters at 0x80-0x9F; 0 where it has none.
constexpr std::uint16_t Windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void DecodeWindows1252(std::string_view text, std::string& utf8) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xA0)
            AppendUtf8(Windows1252High[byte - 0x80] != 0 ? Windows1252High[byte - 0x80] : Replacement, utf8);
        else
            AppendUtf8(byte, utf8);
    }
}

char32_t Gb18030TwoByteCode(unsigned char lead, unsigned char trail) {
    const std::size_t place = (lead - 0x81u) * Gb18030TrailCount + (trail < 0x7F ? trail - 0x40u : trail - 0x41u);
    const std::uint16_t point = Gb18030TwoByte[place];
    return point >= 0xD800 && point < 0xE000 ? Gb18030TwoByteSupplementary[point - 0xD800] : point;
}

// The character of a four-byte code by its linear number (81308130 is 0),
// or U+FFFD for a number that stands for none.
char32_t Gb18030FourByteCode(std::uint32_t number) {
    constexpr std::uint32_t firstSupplementary = 189000;  // 90308130
    if (number >= firstSupplementary) {
        const std::uint32_t point = 0x10000 + (number - firstSupplementary);
        return point <= 0x10FFFF ? point : Replacement;
    }
    if (number >= Gb18030FourByteBmpCount) return Replacement;
    const Gb18030Range* const end = Gb18030FourByteRanges + Gb18030FourByteRangeCount;
    const Gb18030Range* const after =
        std::upper_bound(Gb18030FourByteRanges, end, number,
                         [](std::uint32_t n, const Gb18030Range& range) { return n < range.number; });
    const Gb18030Range& range = after[-1];  // the first range starts at 0
    return range.point + (number - range.number);
}

void DecodeGb18030(std::string_view text, std::string& utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t count = text.size();
    auto within = [](unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; };
    std::size_t i = 0;
    while (i < count) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            utf8 += static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead == 0x80) {  // code page 936's euro sign
            AppendUtf8(0x20AC, utf8);
            ++i;
            continue;
        }
        if (lead != 0xFF && i + 1 < count) {
            const unsigned char second = bytes[i + 1];
            if (within(second, 0x40, 0x7E) || within(second, 0x80, 0xFE)) {
                AppendUtf8(Gb18030TwoByteCode(lead, second), utf8);
                i += 2;
                continue;
            }
            if (within(second, 0x30, 0x39) && i + 3 < count && within(bytes[i + 2], 0x81, 0xFE) &&
                within(bytes[i + 3], 0x30, 0x39)) {
                const std::uint32_t number =
                    ((static_cast<std::uint32_t>(lead - 0x81) * 10 + (second - 0x30)) * 126 + (bytes[i + 2] - 0x81)) *
                        10 +
                    (bytes[i + 3] - 0x30);
                AppendUtf8(Gb18030FourByteCode(number), utf8);
                i += 4;
                continue;
            }
        }
        AppendUtf8(Replacement, utf8);
        ++i;
    }
}

}  // namespace

std::size_t Utf16Detector::Feed(const char* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (result_ == Utf16Detection::Undecided && taken < count) {
        taken_[takenCount_++] = bytes[taken++];
        result_ = Decide(reinterpret_cast<const unsigned char*>(taken_), takenCount_, false);
    }
    return taken;
}

void Utf16Detector::Finish() {
    if (result_ == Utf16Detection::Undecided)
        result_ = Decide(reinterpret_cast<const unsigned char*>(taken_), takenCount_, true);
}

std::size_t Utf16Decoder::Decode(const unsigned char*& in, const unsigned char* end, char* utf8) {
    // Room for the most one code unit makes: a U+FFFD for a surrogate left
    // alone and the unit's own character.
    char* const last = utf8 + OutputChunk - 8;
    char* out = utf8;
    while (in != end && out <= last) {
        std::uint32_t unit;
        if (heldByte_ >= 0) {
            const std::uint32_t first = static_cast<std::uint32_t>(heldByte_), second = *in++;
            unit = bigEndian_ ? first << 8 | second : second << 8 | first;
            heldByte_ = -1;
        } else if (end - in >= 2) {
            unit = bigEndian_ ? static_cast<std::uint32_t>(in[0]) << 8 | in[1]
                              : static_cast<std::uint32_t>(in[1]) << 8 | in[0];
            in += 2;
        } else {
            heldByte_ = *in++;
            break;
        }
        if (atStart_) {
            atStart_ = false;
            if (unit == ByteOrderMarkPoint) continue;
        }
        if (heldSurrogate_ != 0) {
            if (IsLowSurrogate(unit)) {
                out = PutUtf8(0x10000 + ((heldSurrogate_ - 0xD800u) << 10) + (unit - 0xDC00), out);
                heldSurrogate_ = 0;
                continue;
            }
            out = PutUtf8(Replacement, out);
            heldSurrogate_ = 0;
        }
        if (IsHighSurrogate(unit))
            heldSurrogate_ = static_cast<std::uint16_t>(unit);
        else
            out = PutUtf8(IsLowSurrogate(unit) ? Replacement : unit, out);
    }
    return static_cast<std::size_t>(out - utf8);
}

std::size_t Utf16Decoder::DecodeEnd(char* utf8) {
    char* out = utf8;
    if (heldSurrogate_ != 0) out = PutUtf8(Replacement, out);
    if (heldByte_ >= 0) out = PutUtf8(Replacement, out);
    heldSurrogate_ = 0;
    heldByte_ = -1;
    return static_cast<std::size_t>(out - utf8);
}

const NameEncodingName NameEncodingNames[] = {
    {"auto", NameEncoding::Auto},
    {"utf-8", NameEncoding::Utf8},
    {"utf8", NameEncoding::Utf8},
    {"gb18030", NameEncoding::Gb18030},
    {"gbk", NameEncoding::Gb18030},
    {"gb2312", NameEncoding::Gb18030},
    {"cp936", NameEncoding::Gb18030},
    {"windows-1252", NameEncoding::Windows1252},
    {"cp1252", NameEncoding::Windows1252},
    {"latin1", NameEncoding::Windows1252},
    {"iso-8859-1", NameEncoding::Windows1252},
};
const std::size_t NameEncodingNameCount = sizeof NameEncodingNames / sizeof NameEncodingNames[0];

bool NameEncodingFromName(std::string_view name, NameEncoding& encoding) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const NameEncodingName& known : NameEncodingNames) {
        const std::string_view knownName = known.name;
        if (knownName.size() == name.size() &&
            std::equal(name.begin(), name.end(), knownName.begin(), [&](char a, char b) { return lower(a) == b; })) {
            encoding = known.encoding;
            return true;
        }
    }
    return false;
}

void DecodeField(std::string_view bytes, NameEncoding encoding, std::string& utf8) {
    utf8.clear();
    if (IsAscii(bytes)) {  // the same in every encoding here
        utf8.assign(bytes.data(), bytes.size());
        return;
    }
    switch (encoding) {
        case NameEncoding::Auto:
            if (IsValidUtf8(bytes))
                utf8.assign(bytes.data(), bytes.size());
            else
                DecodeGb18030(bytes, utf8);
            break;
        case NameEncoding::Utf8: DecodeUtf8(bytes, utf8); break;
        case NameEncoding::Gb18030: DecodeGb18030(bytes, utf8); break;
        case NameEncoding::Windows1252: DecodeWindows1252(bytes, utf8); break;
    }
}

bool IsValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t invalid = 0;
        const std::size_t length = Utf8SequenceAt(bytes + i, text.size() - i, invalid);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void AppendUtf8(char32_t point, std::string& utf8) {
    if ((point >= 0xD800 && point < 0xE000) || point > 0x10FFFF) point = Replacement;
    char buffer[4];
    utf8.append(buffer, static_cast<std::size_t>(PutUtf8(point, buffer) - buffer));
}
