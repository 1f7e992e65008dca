// Tests of text decoding: well-formed UTF-8, UTF-16 inputs told and decoded
// in pieces of every size, and fields decoded from GB18030 (checked code by
// code against glibc's iconv), Windows-1252 and UTF-8.
#include "text/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/utf8.h"

namespace {

using namespace std::string_literals;

// Each sequence at the edges of well-formed UTF-8: how long it is (0: not
// well-formed), and how many of its bytes fit before it breaks.
TEST(Utf8, SequencesAtTheEdgesOfWellFormed) {
    const struct {
        std::string bytes;
        std::size_t length, fitting;
    } cases[] = {
        {"A", 1, 1},
        {"\x7F", 1, 1},
        {"\xC2\x80", 2, 2},          // U+0080
        {"\xDF\xBF", 2, 2},          // U+07FF
        {"\xC3\xA9x", 2, 2},         // a sequence and more
        {"\xE0\xA0\x80", 3, 3},      // U+0800
        {"\xED\x9F\xBF", 3, 3},      // U+D7FF
        {"\xEE\x80\x80", 3, 3},      // U+E000
        {"\xEF\xBF\xBF", 3, 3},      // U+FFFF
        {"\xF0\x90\x80\x80", 4, 4},  // U+10000
        {"\xF4\x8F\xBF\xBF", 4, 4},  // U+10FFFF
        // Overlong forms.
        {"\xC0\x80", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x9F\xBF", 0, 1},
        {"\xF0\x8F\xBF\xBF", 0, 1},
        // Surrogates.
        {"\xED\xA0\x80", 0, 1},
        {"\xED\xBF\xBF", 0, 1},
        // Past U+10FFFF.
        {"\xF4\x90\x80\x80", 0, 1},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        // A continuation byte alone, and sequences cut short or broken.
        {"\x80", 0, 0},
        {"\xC3", 0, 1},
        {"\xC3 ", 0, 1},
        {"\xE5\xB7", 0, 2},
        {"\xE5\xB7"
         "a",
         0, 2},
        {"\xF0\x9F\x98", 0, 3},
        {"\xF0\x9F\x98\xC0", 0, 3},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(Utf8Fitting(bytes, c.bytes.size()), c.fitting) << testing::PrintToString(c.bytes);
        const std::string_view sequence = c.length != 0 ? std::string_view(c.bytes).substr(0, c.length) : c.bytes;
        EXPECT_EQ(IsValidUtf8(sequence), c.length != 0) << testing::PrintToString(c.bytes);
        // The same after another character.
        EXPECT_EQ(Utf8SequenceLength("x" + c.bytes, 1), c.length) << testing::PrintToString(c.bytes);
    }
}

// FNV-1a's published values, and the hash of a text in pieces is the hash
// of the whole.
TEST(Fnv1a, PublishedValuesAndPieces) {
    EXPECT_EQ(Fnv1a(""), 0xcbf29ce484222325u);
    EXPECT_EQ(Fnv1a("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(Fnv1a("foobar"), 0x85944171f73967e8u);
    EXPECT_EQ(Fnv1a(Fnv1a(Fnv1aBasis, "foo", 3), "bar", 3), Fnv1a("foobar"));
}

struct Filtered {
    std::string text;
    Utf16Detection detected;
    std::size_t largestCall = 0;
};

// The input through a Utf16Filter in pieces of pieceSize bytes (0: whole).
Filtered Filter(const std::string& input, std::size_t pieceSize) {
    Filtered result;
    auto sink = [&](const char* utf8, std::size_t count) {
        result.text.append(utf8, count);
        result.largestCall = std::max(result.largestCall, count);
        return true;
    };
    Utf16Filter filter;
    const std::size_t step = pieceSize == 0 ? input.size() : pieceSize;
    for (std::size_t offset = 0; offset < input.size(); offset += step)
        EXPECT_TRUE(filter.Feed(input.data() + offset, std::min(step, input.size() - offset), sink));
    EXPECT_TRUE(filter.Finish(sink));
    result.detected = filter.Detected();
    return result;
}

const char* const LE = "little-endian";
const char* const BE = "big-endian";
const char* const Not = "not UTF-16";

const char* Name(Utf16Detection detection) {
    switch (detection) {
        case Utf16Detection::LittleEndian: return LE;
        case Utf16Detection::BigEndian: return BE;
        case Utf16Detection::NotUtf16: return Not;
        case Utf16Detection::Undecided: break;
    }
    return "undecided";
}

struct Utf16Case {
    std::string input;
    const char* detected;
    std::string text;  // as UTF-8; for 8-bit text, the input itself
};

TEST(Utf16, InputsAreToldAndDecodedTheSameInPiecesOfEverySize) {
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600: D83D DE00
    const std::string fffd = "\xEF\xBF\xBD";
    const Utf16Case cases[] = {
        // Byte-order marks, dropped.
        {"\xFF\xFE"
         "a\0b\0"s,
         LE, "ab"},
        {"\xFE\xFF"
         "\0a\0b"s,
         BE, "ab"},
        {"\xFF\xFE"
         "\xE5\x5D\x5C\x4F"
         "\r\0\n\0"s,
         LE, "工作\r\n"},
        {"\xFE\xFF"
         "\x5D\xE5\x4F\x5C"s,
         BE, "工作"},
        {"\xFF\xFE", LE, ""},
        {"\xFF\xFE"
         "\xFF\xFE"
         "a\0"s,
         LE,
         "\xEF\xBB\xBF"
         "a"},  // only the first mark
        {"\xFF\xFE"
         "\0\0"
         "a\0"s,
         LE, "\0a"s},
        // Without a mark: two ASCII characters in either order, then anything.
        {"a\0b\0c\0"s, LE, "abc"},
        {"\0a\0b\0c"s, BE, "abc"},
        {"a\0b\0"
         "\xE5\x5D"s,
         LE, "ab工"},
        {"\t\0"
         " \0~\0"s,
         LE, "\t ~"},
        {"\0\r\0\n"s, BE, "\r\n"},
        {"a\0\n\0"s, LE, "a\n"},
        // Shorter inputs: one code unit is enough, an odd byte after it is U+FFFD.
        {"a\0"s, LE, "a"},
        {"\0a"s, BE, "a"},
        {"a\0b"s, LE, "a" + fffd},
        // Not UTF-16: 8-bit text and data go on as they are.
        {"", Not, ""},
        {"a", Not, "a"},
        {"\xFF", Not, "\xFF"},
        {"\0"s, Not, "\0"s},
        {"abcdEFGH\n", Not, "abcdEFGH\n"},
        {"工作\n", Not, "工作\n"},
        {"\xEF\xBB\xBF"
         "abc",
         Not,
         "\xEF\xBB\xBF"
         "abc"},
        {"\xB9\xA4\xD7\xF7", Not, "\xB9\xA4\xD7\xF7"},  // GBK
        {"\n\0a\0"s, Not, "\n\0a\0"s},                  // an empty first line counts at once
        {"a\0\0\0"s, Not, "a\0\0\0"s},                  // a 32-bit number, not text
        {"\x01\0\x02\0"s, Not, "\x01\0\x02\0"s},
        {"\0\0\0a"s, Not, "\0\0\0a"s},
        {"a\0"
         "\xE5\x5D"s,
         Not,
         "a\0"
         "\xE5\x5D"s},  // the second character not ASCII
        {"a\0b\x01"s, Not, "a\0b\x01"s},
        {"\xFF\xFD"
         "a\0"s,
         Not,
         "\xFF\xFD"
         "a\0"s},
        {"\x89PNG\r\n\x1A\n", Not, "\x89PNG\r\n\x1A\n"},
        // Surrogates: pairs joined, any other becomes U+FFFD.
        {"\xFF\xFE"
         "\x3D\xD8\x00\xDE"s,
         LE, grin},
        {"\xFE\xFF"
         "\xD8\x3D\xDE\x00"s,
         BE, grin},
        {"a\0b\0"
         "\x3D\xD8\x00\xDE"
         "c\0"s,
         LE, "ab" + grin + "c"},
        {"\xFF\xFE"
         "\x3D\xD8"
         "a\0"s,
         LE, fffd + "a"},
        {"\xFF\xFE"
         "\x00\xDE"
         "a\0"s,
         LE, fffd + "a"},
        {"\xFF\xFE"
         "\x3D\xD8\x3D\xD8\x00\xDE"s,
         LE, fffd + grin},
        {"\xFF\xFE"
         "\x00\xDE\x3D\xD8"s,
         LE, fffd + fffd},
        {"\xFF\xFE"
         "\x3D\xD8"s,
         LE, fffd},  // a high surrogate at the end
        {"\xFF\xFE"
         "\x3D\xD8"
         "A"s,
         LE, fffd + fffd},  // and an odd byte after it
        {"\xFE\xFF"
         "\xD8\x3D\xDE"s,
         BE, fffd + fffd},  // a pair cut short
        {"\xFF\xFE"
         "a\0"
         "\xFF\xFE"s,
         LE, "a\xEF\xBB\xBF"},  // a mark later is text
    };
    for (const Utf16Case& c : cases) {
        const Filtered whole = Filter(c.input, 0);
        EXPECT_STREQ(Name(whole.detected), c.detected) << testing::PrintToString(c.input);
        EXPECT_EQ(whole.text, c.text) << testing::PrintToString(c.input);
        for (std::size_t size = 1; size < c.input.size(); ++size) {
            const Filtered pieces = Filter(c.input, size);
            EXPECT_STREQ(Name(pieces.detected), c.detected) << testing::PrintToString(c.input) << " in " << size;
            EXPECT_EQ(pieces.text, whole.text) << testing::PrintToString(c.input) << " in pieces of " << size;
        }
    }
}

TEST(Utf16, DetectorDecidesAsSoonAsTheBytesSoFarSettleIt) {
    struct Case {
        std::string input;
        std::size_t decidedAt;  // bytes after which it decides, fed one at a time
        const char* detected;
    };
    const Case cases[] = {
        {"abc\n", 2, Not},         // every UTF-8 text at its second byte
        {"a\n", 2, Not},           // a line typed at a terminal
        {"\n\n", 1, Not},          // an empty first line
        {"\xE5\xB7\xA5", 1, Not},  // a byte that starts neither pattern
        {"\x01", 1, Not},
        {"\xFF\xFE"
         "a"s,
         2, LE},
        {"\xFE\xFF"
         "\0"s,
         2, BE},
        {"a\0b\0c"s, 4, LE},
        {"\0a\0b\0"s, 4, BE},
        {"a\0\x01"s, 3, Not},
        {"\0a\0\0"s, 4, Not},
    };
    for (const Case& c : cases) {
        Utf16Detector detector;
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            const std::size_t taken = detector.Feed(c.input.data() + i, 1);
            EXPECT_EQ(taken, i < c.decidedAt ? 1u : 0u) << testing::PrintToString(c.input) << " byte " << i;
            EXPECT_EQ(detector.Result() == Utf16Detection::Undecided, i + 1 < c.decidedAt)
                << testing::PrintToString(c.input) << " after " << i + 1 << " bytes";
        }
        EXPECT_STREQ(Name(detector.Result()), c.detected) << testing::PrintToString(c.input);
        EXPECT_EQ(std::string(detector.Taken(), detector.TakenCount()), c.input.substr(0, c.decidedAt));
    }
}

TEST(Utf16, LongTextComesInBoundedCallsOfWholeCharacters) {
    // 3000 characters of three UTF-8 bytes and one of four, each cut across
    // pieces of 7 bytes: the sink gets at most OutputChunk bytes a call, each
    // call valid UTF-8 on its own.
    std::string input = "\xFF\xFE";
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        input += "\xE5\x5D";
        expected += "工";
    }
    input += "\x3D\xD8\x00\xDE"s;
    expected += "\xF0\x9F\x98\x80";
    std::string text;
    std::size_t calls = 0;
    auto sink = [&](const char* utf8, std::size_t count) {
        EXPECT_LE(count, Utf16Decoder::OutputChunk);
        EXPECT_TRUE(IsValidUtf8(std::string_view(utf8, count)));
        text.append(utf8, count);
        ++calls;
        return true;
    };
    Utf16Filter filter;
    for (std::size_t offset = 0; offset < input.size(); offset += 7)
        ASSERT_TRUE(filter.Feed(input.data() + offset, std::min<std::size_t>(7, input.size() - offset), sink));
    ASSERT_TRUE(filter.Finish(sink));
    EXPECT_EQ(text, expected);
    EXPECT_GT(calls, 9000u / Utf16Decoder::OutputChunk);
}

TEST(Utf16, ASinkThatStopsStopsTheDecoding) {
    std::string input = "\xFF\xFE";
    for (int i = 0; i < 1000; ++i) input += "\xE5\x5D";  // 3000 bytes of UTF-8
    std::size_t calls = 0;
    auto stopAtOnce = [&](const char*, std::size_t) {
        ++calls;
        return false;
    };
    Utf16Filter filter;
    EXPECT_FALSE(filter.Feed(input.data(), input.size(), stopAtOnce));
    EXPECT_EQ(calls, 1u);
    // 8-bit text: the bytes held while deciding, then the rest.
    Utf16Filter plain;
    calls = 0;
    EXPECT_FALSE(plain.Feed("abc", 3, stopAtOnce));
    EXPECT_EQ(calls, 1u);
}

TEST(Utf16, DecoderOfAKnownOrderNeedsNoMark) {
    std::string text;
    auto sink = [&](const char* utf8, std::size_t count) {
        text.append(utf8, count);
        return true;
    };
    Utf16Decoder big(true);
    ASSERT_TRUE(big.Feed("\x5D\xE5\xFE\xFF\x4F\x5C", 6, sink));  // a mark after the start is kept
    ASSERT_TRUE(big.Finish(sink));
    EXPECT_EQ(text, "工\xEF\xBB\xBF作");
}

struct FieldCase {
    std::string bytes;
    NameEncoding encoding;
    std::string utf8;
};

TEST(DecodeField, DecodesEachEncoding) {
    const std::string fffd = "\xEF\xBF\xBD";
    const FieldCase cases[] = {
        // GB18030: one-, two- and four-byte codes.
        {"\xB9\xA4\xD7\xF7", NameEncoding::Gb18030, "工作"},
        {"\xC4\xE3\xBA\xC3 Li", NameEncoding::Gb18030, "你好 Li"},
        {"\x81\x30\x81\x30", NameEncoding::Gb18030, "\xC2\x80"},          // U+0080, the first four-byte code
        {"\x84\x31\xA4\x39", NameEncoding::Gb18030, "\xEF\xBF\xBF"},      // U+FFFF, the last of the BMP
        {"\x90\x30\x81\x30", NameEncoding::Gb18030, "\xF0\x90\x80\x80"},  // U+10000
        {"\xE3\x32\x9A\x35", NameEncoding::Gb18030, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\x95\x32\x82\x36", NameEncoding::Gb18030, "\xF0\xA0\x80\x80"},  // U+20000
        {"\x81\x35\xF4\x37", NameEncoding::Gb18030, "\xEE\x9F\x87"},      // U+E7C7
        {"\xA8\xBC", NameEncoding::Gb18030, "\xE1\xB8\xBF"},              // U+1E3F
        {"\xA6\xD9", NameEncoding::Gb18030, "\xEF\xB8\x90"},              // U+FE10, not private use
        {"\x84\x31\x82\x36", NameEncoding::Gb18030, "\xEF\xB8\x90"},      // the same, as 2005 wrote it
        {"\xFE\x51", NameEncoding::Gb18030, "\xF0\xA0\x82\x87"},          // U+20087
        {"\x80", NameEncoding::Gb18030, "€"},                             // code page 936's euro
        {"工作", NameEncoding::Gb18030, "宸ヤ綔"},                        // decoded even when valid UTF-8
        // GB18030: what decodes to nothing is U+FFFD, and no ASCII byte is lost.
        {"\xFF", NameEncoding::Gb18030, fffd},
        {"\xB9", NameEncoding::Gb18030, fffd},
        {"\xB9,x", NameEncoding::Gb18030, fffd + ",x"},
        {"\xB9\x7F", NameEncoding::Gb18030, fffd + "\x7F"},
        {"\xB9\xFF\xA4", NameEncoding::Gb18030, fffd + fffd + fffd},
        {"\x81\x30", NameEncoding::Gb18030, fffd + "0"},
        {"\x81\x30\x81", NameEncoding::Gb18030, fffd + "0" + fffd},
        {"\x81\x30\x81\x2C", NameEncoding::Gb18030, fffd + "0" + fffd + ","},
        {"\x84\x31\xA5\x30", NameEncoding::Gb18030, fffd},  // a whole code that stands for nothing: one
        {"\xE3\x32\x9A\x36", NameEncoding::Gb18030, fffd},
        {"\xFE\x39\xFE\x39", NameEncoding::Gb18030, fffd},
        // Auto: valid UTF-8 stays, anything else is GB18030.
        {"工作", NameEncoding::Auto, "工作"},
        {"\xB9\xA4\xD7\xF7", NameEncoding::Auto, "工作"},
        {"Root/\xB9\xA4\xD7\xF7", NameEncoding::Auto, "Root/工作"},
        {"\xEF\xBB\xBF", NameEncoding::Auto, "\xEF\xBB\xBF"},
        {"caf\xC3\xA9", NameEncoding::Auto, "café"},
        {"caf\xE9", NameEncoding::Auto, "caf" + fffd},  // no GB18030 code either
        // Windows-1252: 0x80-0x9F as Windows has them, five undefined.
        {"\x80\x8A\x8C\x9F", NameEncoding::Windows1252, "€ŠŒŸ"},
        {"\x81\x8D\x8F\x90\x9D", NameEncoding::Windows1252, fffd + fffd + fffd + fffd + fffd},
        {"caf\xE9 \xA0\xFF", NameEncoding::Windows1252, "café \xC2\xA0ÿ"},
        {"caf\xC3\xA9", NameEncoding::Windows1252, "cafÃ©"},
        // UTF-8: each longest start of a sequence that is not one is one U+FFFD.
        {"caf\xC3\xA9 工作 \xF0\x9F\x98\x80", NameEncoding::Utf8, "café 工作 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         NameEncoding::Utf8, "a" + fffd + "b"},
        {"\xC0\xAF", NameEncoding::Utf8, fffd + fffd},                        // overlong
        {"\xE0\x80\x80", NameEncoding::Utf8, fffd + fffd + fffd},             // overlong
        {"\xED\xA0\x80", NameEncoding::Utf8, fffd + fffd + fffd},             // a surrogate
        {"\xF4\x90\x80\x80", NameEncoding::Utf8, fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xE5\xB7", NameEncoding::Utf8, fffd},
        {"\xE5\xB7"
         "a",
         NameEncoding::Utf8, fffd + "a"},
        {"\xF0\x9F\x98", NameEncoding::Utf8, fffd},
        {"\xB9\xA4\xD7\xF7", NameEncoding::Utf8, fffd + fffd + fffd + fffd},
        // ASCII is itself in every one.
        {"alice@example.org", NameEncoding::Gb18030, "alice@example.org"},
        {"alice@example.org", NameEncoding::Windows1252, "alice@example.org"},
        {"", NameEncoding::Auto, ""},
    };
    std::string utf8 = "left over";
    for (const FieldCase& c : cases) {
        DecodeField(c.bytes, c.encoding, utf8);
        EXPECT_EQ(utf8, c.utf8) << testing::PrintToString(c.bytes) << " as " << static_cast<int>(c.encoding);
        EXPECT_TRUE(IsValidUtf8(utf8));
    }
}

TEST(DecodeField, EncodingsByNameWithoutRegardToCase) {
    const std::pair<const char*, NameEncoding> known[] = {
        {"auto", NameEncoding::Auto},
        {"UTF-8", NameEncoding::Utf8},
        {"utf8", NameEncoding::Utf8},
        {"gb18030", NameEncoding::Gb18030},
        {"GBK", NameEncoding::Gb18030},
        {"gb2312", NameEncoding::Gb18030},
        {"CP936", NameEncoding::Gb18030},
        {"Windows-1252", NameEncoding::Windows1252},
        {"cp1252", NameEncoding::Windows1252},
        {"Latin1", NameEncoding::Windows1252},
        {"ISO-8859-1", NameEncoding::Windows1252},
    };
    for (const auto& [name, expected] : known) {
        NameEncoding encoding = expected == NameEncoding::Auto ? NameEncoding::Utf8 : NameEncoding::Auto;
        EXPECT_TRUE(NameEncodingFromName(name, encoding)) << name;
        EXPECT_EQ(encoding, expected) << name;
    }
    EXPECT_EQ(NameEncodingNameCount, std::size(known));  // the list a help text shows is this one
    for (const char* unknown : {"", "utf-16", "gb", "gbk ", "windows1252", "big5", "autox"}) {
        NameEncoding encoding = NameEncoding::Utf8;
        EXPECT_FALSE(NameEncodingFromName(unknown, encoding)) << unknown;
        EXPECT_EQ(encoding, NameEncoding::Utf8) << unknown;
    }
}

// glibc's decoding of bytes into UTF-8, or "" when it refuses them.
class Iconv {
public:
    explicit Iconv(const char* from) : convert_(iconv_open("UTF-8", from)) {}
    ~Iconv() {
        if (Opened()) iconv_close(convert_);
    }
    bool Opened() const { return convert_ != reinterpret_cast<iconv_t>(-1); }
    std::string operator()(const std::string& bytes) {
        iconv(convert_, nullptr, nullptr, nullptr, nullptr);
        std::string source = bytes;
        char buffer[16];
        char* in = source.data();
        char* out = buffer;
        std::size_t inLeft = source.size(), outLeft = sizeof buffer;
        if (iconv(convert_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return "";
        return std::string(buffer, static_cast<std::size_t>(out - buffer));
    }

private:
    iconv_t convert_;
};

std::string FourByteCode(std::uint32_t number) {
    std::string code(4, '\0');
    code[3] = static_cast<char>(0x30 + number % 10);
    number /= 10;
    code[2] = static_cast<char>(0x81 + number % 126);
    number /= 126;
    code[1] = static_cast<char>(0x30 + number % 10);
    code[0] = static_cast<char>(0x81 + number / 10);
    return code;
}

// Every two-byte code, every four-byte code of the BMP and past it, and
// every 7th of the supplementary planes' and past them, against glibc. They
// differ where the table decides otherwise on purpose, and nowhere else:
// - byte 0x80: the euro sign of code page 936, which Excel writes; glibc
//   refuses it;
// - the four-byte codes by which GB18030-2005 wrote U+9FB4-U+9FBB and
//   U+FE10-U+FE19: glibc refuses them since it gives those characters to
//   two-byte codes (as the table does too); Windows' code page 54936 still
//   writes these four-byte codes, so the table reads them.
TEST(DecodeField, Gb18030AgreesWithGlibcSaveWhereTheTableDecidesOtherwise) {
    Iconv glibc("GB18030");
    ASSERT_TRUE(glibc.Opened());
    std::vector<std::string> codes;
    for (int byte = 0x80; byte <= 0xFF; ++byte) codes.push_back(std::string(1, static_cast<char>(byte)));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    for (std::uint32_t number = 0; number < 39420 + 100; ++number) codes.push_back(FourByteCode(number));
    const std::uint32_t supplementary = 189000, pastTheEnd = supplementary + 0x100000;
    for (std::uint32_t number = supplementary - 100; number < pastTheEnd + 100; number += 7)
        codes.push_back(FourByteCode(number));
    for (std::uint32_t number : {supplementary, pastTheEnd - 1, pastTheEnd, 1587599u /* FE39FE39 */})
        codes.push_back(FourByteCode(number));

    std::vector<std::string> differences;
    std::string ours;
    for (const std::string& code : codes) {
        DecodeField(code, NameEncoding::Gb18030, ours);
        std::string theirs = glibc(code);
        if (theirs.empty()) theirs = "\xEF\xBF\xBD";  // refused: one U+FFFD for the code
        if (ours != theirs) differences.push_back(testing::PrintToString(code) + " " + ours);
    }
    std::vector<std::string> expected = {testing::PrintToString("\x80"s) + " €"};
    const std::pair<std::uint32_t, char32_t> moved[] = {{19057 /* 82359037 */, 0x9FB4}, {39076 /* 84318236 */, 0xFE10}};
    for (const auto& [first, point] : moved) {
        for (std::uint32_t i = 0; i < (point == 0x9FB4 ? 8u : 10u); ++i) {
            std::string character;
            AppendUtf8(point + i, character);
            expected.push_back(testing::PrintToString(FourByteCode(first + i)) + " " + character);
        }
    }
    EXPECT_EQ(differences, expected);
}

}  // namespace
