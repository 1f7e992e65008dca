// Text decoding: an input through Utf16Filter whole and in pieces of random
// sizes, against a plain reading of its rules (the same verdict, the same
// text, valid UTF-8 whenever it decodes); any text, encoded in UTF-16 with or
// without a byte-order mark, decoded back to itself; and each field decoding
// giving valid UTF-8, Auto keeping what is valid UTF-8.
//
// Input: two bytes seed the piece sizes, a third bounds them (1 to 256), a
// fourth picks the byte order (bit 0) and the mark (bit 1) of the round
// trip; the rest is the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "text/text_encoding.h"

namespace {

bool IsTextByte(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7F);
}

// The detector's rule on a whole input, as its header states it.
Utf16Detection PlainDetection(const std::string& input) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[i]); };
    if (input.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return Utf16Detection::LittleEndian;
    if (input.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return Utf16Detection::BigEndian;
    if (!input.empty() && byte(0) == '\n') return Utf16Detection::NotUtf16;
    const std::size_t looked = std::min<std::size_t>(input.size(), 4);
    if (looked < 2) return Utf16Detection::NotUtf16;
    for (int textPlace : {0, 1}) {
        bool fits = true;
        for (std::size_t i = 0; i < looked; ++i)
            fits = fits && (static_cast<int>(i % 2) == textPlace ? IsTextByte(byte(i)) : byte(i) == 0);
        if (fits) return textPlace == 0 ? Utf16Detection::LittleEndian : Utf16Detection::BigEndian;
    }
    return Utf16Detection::NotUtf16;
}

// UTF-16 decoded in one go: the first character dropped when it is U+FEFF,
// pairs joined, any other surrogate and an odd last byte U+FFFD.
std::string PlainUtf16(const std::string& input, bool bigEndian) {
    std::string text;
    std::uint32_t high = 0;
    const std::size_t units = input.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const auto first = static_cast<unsigned char>(input[2 * i]),
                   second = static_cast<unsigned char>(input[2 * i + 1]);
        const std::uint32_t unit = bigEndian ? first << 8 | second : second << 8 | first;
        if (i == 0 && unit == 0xFEFF) continue;
        const bool isHigh = unit >= 0xD800 && unit < 0xDC00, isLow = unit >= 0xDC00 && unit < 0xE000;
        if (high != 0 && isLow) {
            AppendUtf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), text);
            high = 0;
            continue;
        }
        if (high != 0) AppendUtf8(0xFFFD, text);
        high = isHigh ? unit : 0;
        if (!isHigh) AppendUtf8(unit, text);  // a lone low surrogate comes out as U+FFFD
    }
    if (high != 0) AppendUtf8(0xFFFD, text);
    if (input.size() % 2 != 0) AppendUtf8(0xFFFD, text);
    return text;
}

// Valid UTF-8 text in UTF-16, optionally with a mark.
std::string EncodeUtf16(const std::string& text, bool bigEndian, bool mark) {
    std::string encoded;
    auto put = [&](std::uint32_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        encoded += bigEndian ? high : low;
        encoded += bigEndian ? low : high;
    };
    if (mark) put(0xFEFF);
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (point < 0x10000) {
            put(point);
        } else {
            put(0xD800 + ((point - 0x10000) >> 10));
            put(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return encoded;
}

struct Filtered {
    std::string text;
    Utf16Detection detected;
};

// Through a Utf16Filter, whole (pieces null) or in pieces.
Filtered Filter(const std::string& input, PieceSizes* pieces) {
    Filtered result;
    bool decoding = false;
    auto sink = [&](const char* bytes, std::size_t count) {
        Require(count != 0, "the sink called with nothing");
        if (decoding) {
            Require(count <= Utf16Decoder::OutputChunk, "more than OutputChunk bytes in one call");
            Require(IsValidUtf8(std::string_view(bytes, count)), "decoded UTF-16 handed on as invalid UTF-8");
        }
        result.text.append(bytes, count);
        return true;
    };
    Utf16Filter filter;
    std::size_t offset = 0;
    while (offset < input.size()) {
        const std::size_t size = pieces ? std::min(pieces->Next(), input.size() - offset) : input.size();
        Require(filter.Feed(input.data() + offset, size, sink), "Feed stopped without being asked");
        offset += size;
        decoding = filter.Detected() == Utf16Detection::LittleEndian || filter.Detected() == Utf16Detection::BigEndian;
    }
    Require(filter.Finish(sink), "Finish stopped without being asked");
    result.detected = filter.Detected();
    return result;
}

void CheckFilter(const std::string& input, std::uint32_t seed, std::size_t maxPiece) {
    const Utf16Detection expected = PlainDetection(input);
    const Filtered whole = Filter(input, nullptr);
    Require(whole.detected == expected, "the detector's verdict is not its rule's");
    if (expected == Utf16Detection::NotUtf16) {
        Require(whole.text == input, "8-bit text not handed on as it is");
    } else {
        Require(whole.text == PlainUtf16(input, expected == Utf16Detection::BigEndian),
                "UTF-16 decoded otherwise than by the plain decoder");
        Require(IsValidUtf8(whole.text), "decoded UTF-16 is not valid UTF-8");
    }
    PieceSizes pieces(seed, maxPiece);
    const Filtered pieced = Filter(input, &pieces);
    Require(pieced.detected == whole.detected, "in pieces, another verdict");
    Require(pieced.text == whole.text, "in pieces, another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return -1;
    const std::uint32_t seed = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const std::size_t maxPiece = 1 + data[2];
    const bool bigEndian = data[3] & 1, mark = data[3] & 2;
    const std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);

    CheckFilter(input, seed, maxPiece);

    // Fields: always valid UTF-8; Auto keeps valid UTF-8 and reads anything
    // else as GB18030; Windows-1252 makes one character of each byte.
    std::string decoded[4];
    const NameEncoding encodings[] = {NameEncoding::Auto, NameEncoding::Utf8, NameEncoding::Gb18030,
                                      NameEncoding::Windows1252};
    for (int i = 0; i < 4; ++i) {
        DecodeField(input, encodings[i], decoded[i]);
        Require(IsValidUtf8(decoded[i]), "a decoded field is not valid UTF-8");
    }
    const bool valid = IsValidUtf8(input);
    Require(decoded[0] == (valid ? input : decoded[2]), "Auto is neither the field nor its GB18030 reading");
    Require(!valid || decoded[1] == input, "valid UTF-8 changed by decoding it as UTF-8");
    const auto characters = std::count_if(decoded[3].begin(), decoded[3].end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    Require(static_cast<std::size_t>(characters) == input.size(), "Windows-1252 made other than a character a byte");

    // Round trip: the text, in UTF-16, decoded back through the filter.
    const std::string& text = decoded[1];
    const std::string encoded = EncodeUtf16(text, bigEndian, mark);
    const Utf16Detection detection = PlainDetection(encoded);
    std::string back = text;
    if (!mark && back.compare(0, 3, "\xEF\xBB\xBF") == 0) back.erase(0, 3);  // a first U+FEFF is taken for a mark
    // Told whenever the rule says so: with a mark, or when the text starts
    // with two ASCII text characters (or is one), not LF.
    auto byteAt = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const bool told = mark || (!text.empty() && byteAt(0) != '\n' && IsTextByte(byteAt(0)) &&
                               (text.size() == 1 || IsTextByte(byteAt(1))));
    const Utf16Detection order = bigEndian ? Utf16Detection::BigEndian : Utf16Detection::LittleEndian;
    Require(!told || detection == order, "UTF-16 not told, or in the wrong byte order");
    if (detection == order) Require(Filter(encoded, nullptr).text == back, "UTF-16 of a text not decoded back to it");
    CheckFilter(encoded, seed, maxPiece);
    return 0;
}
