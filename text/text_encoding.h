// Turns the texts users hand in into UTF-8: whole inputs written in UTF-16
// (as Notepad and Excel save "Unicode" text), and single fields, such as the
// names and usernames of an export, written in a legacy code page (Excel on
// a Chinese Windows saves CSV in GBK). Only text: no engine, no search.
//
// Whatever cannot be decoded becomes U+FFFD, never another character, so the
// UTF-8 handed on is always valid (except where 8-bit text is passed on as it
// is, which is said below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// UTF-16 inputs

enum class Utf16Detection : std::uint8_t {
    Undecided,  // more bytes are needed
    NotUtf16,   // 8-bit text (UTF-8, a code page) or anything else
    LittleEndian,
    BigEndian,
};

// Tells from the start of an input whether it is UTF-16, and in which byte
// order. The rule, on the input's first bytes:
// 1. FF FE is a byte-order mark: little-endian; FE FF: big-endian.
// 2. Otherwise the input is UTF-16 when its first four bytes are those of
//    two ASCII text characters in UTF-16: in little-endian order each byte
//    at an even place (counting from 0) one of TAB, LF, CR or 0x20-0x7E and
//    each at an odd place zero ("x 00 y 00"); in big-endian order the other
//    way round ("00 x 00 y"). An input that ends sooner is UTF-16 when it
//    holds at least one whole code unit and its bytes fit the same pattern.
// 3. Except: an input whose first byte is LF is not UTF-16.
// Text in UTF-8 or a code page holds no zero byte, so it is never taken for
// UTF-16; neither is data whose first four bytes are not that pattern. A
// UTF-16 text without a mark whose first character is not ASCII (Chinese,
// say) is not recognised: Notepad and Excel write the mark.
//
// The decision is made as soon as the bytes that have come settle it, at the
// fourth byte at the latest: for any input whose first two bytes are neither
// a mark nor hold a zero byte (every UTF-8 text) at the second, or already at
// the first when that byte cannot start either pattern. So a line typed at a
// terminal is never held back, and rule 3 makes an empty first line (LF
// arriving alone) count at once instead of waiting for the next line. The
// decision is the same however the input is cut into pieces.
class Utf16Detector {
public:
    // Looks at the next bytes of the input and returns how many of them it
    // took: all of them if still Undecided after them, else those up to the
    // one that decided (none once decided before).
    std::size_t Feed(const char* bytes, std::size_t count);
    // The end of the input: decides on what has come.
    void Finish();

    Utf16Detection Result() const { return result_; }
    // The bytes taken (at most four): the start of the input, still to be
    // read as the result says.
    const char* Taken() const { return taken_; }
    std::size_t TakenCount() const { return takenCount_; }

private:
    char taken_[4] = {};
    std::size_t takenCount_ = 0;
    Utf16Detection result_ = Utf16Detection::Undecided;
};

// Decodes UTF-16 that arrives in pieces of any size (even single bytes) into
// UTF-8, handed to a sink as it goes: sink(const char* utf8, std::size_t
// count) -> bool, called with at most OutputChunk bytes at a time and never
// with a part of a character; returning false stops decoding (Feed and
// Finish then return false, and the decoder must not be fed again). Memory
// is fixed: one code unit's byte and one high surrogate are carried between
// pieces, nothing else.
//
// A byte-order mark (U+FEFF) as the first character is dropped. A surrogate
// that is not half of a pair becomes U+FFFD, as does an odd byte at the end
// of the input, or a high surrogate there.
class Utf16Decoder {
public:
    static constexpr std::size_t OutputChunk = 1024;

    explicit Utf16Decoder(bool bigEndian = false) : bigEndian_(bigEndian) {}

    template <typename Sink>
    bool Feed(const char* bytes, std::size_t count, Sink& sink) {
        const auto* in = reinterpret_cast<const unsigned char*>(bytes);
        const unsigned char* const end = in + count;
        char utf8[OutputChunk];
        while (in != end) {
            const std::size_t made = Decode(in, end, utf8);
            if (made != 0 && !sink(static_cast<const char*>(utf8), made)) return false;
        }
        return true;
    }

    // The end of the input.
    template <typename Sink>
    bool Finish(Sink& sink) {
        char utf8[8];
        const std::size_t made = DecodeEnd(utf8);
        return made == 0 || sink(static_cast<const char*>(utf8), made);
    }

private:
    // Decodes from in towards end into utf8 (OutputChunk bytes), advancing
    // in; returns the bytes written.
    std::size_t Decode(const unsigned char*& in, const unsigned char* end, char* utf8);
    std::size_t DecodeEnd(char* utf8);

    bool bigEndian_;
    bool atStart_ = true;              // no code unit decoded yet
    int heldByte_ = -1;                // the first byte of a code unit cut by a piece's end
    std::uint16_t heldSurrogate_ = 0;  // a high surrogate waiting for its low one
};

// One input in, UTF-8 text out (for the line and export readers): UTF-16,
// as Utf16Detector tells it, decoded by Utf16Decoder; anything else handed
// on as it is (a UTF-8 byte-order mark included, for the reader after to
// skip). The same sink as Utf16Decoder's; the bytes of 8-bit text go to it
// in the pieces they came in (the first few bytes held until the detector
// decides). Use one per input.
class Utf16Filter {
public:
    template <typename Sink>
    bool Feed(const char* bytes, std::size_t count, Sink& sink) {
        if (detector_.Result() == Utf16Detection::Undecided) {
            const std::size_t taken = detector_.Feed(bytes, count);
            if (detector_.Result() == Utf16Detection::Undecided) return true;
            if (!Start(sink)) return false;
            bytes += taken;
            count -= taken;
        }
        return Pass(bytes, count, sink);
    }

    template <typename Sink>
    bool Finish(Sink& sink) {
        if (detector_.Result() == Utf16Detection::Undecided) {
            detector_.Finish();
            if (!Start(sink)) return false;
        }
        return detector_.Result() == Utf16Detection::NotUtf16 || decoder_.Finish(sink);
    }

    // Undecided until the first few bytes have come.
    Utf16Detection Detected() const { return detector_.Result(); }

private:
    template <typename Sink>
    bool Start(Sink& sink) {
        decoder_ = Utf16Decoder(detector_.Result() == Utf16Detection::BigEndian);
        return Pass(detector_.Taken(), detector_.TakenCount(), sink);
    }

    template <typename Sink>
    bool Pass(const char* bytes, std::size_t count, Sink& sink) {
        if (detector_.Result() != Utf16Detection::NotUtf16) return decoder_.Feed(bytes, count, sink);
        return count == 0 || sink(bytes, count);
    }

    Utf16Detector detector_;
    Utf16Decoder decoder_;
};

// ---------------------------------------------------------------------------
// Fields in a legacy code page

// The encoding of the names and usernames in an export.
enum class NameEncoding : std::uint8_t {
    // A field that is valid UTF-8 stays as it is; any other is decoded from
    // GB18030 (a field of GBK text is rarely valid UTF-8 by chance: its
    // two-byte codes seldom form UTF-8's sequences).
    Auto,
    Utf8,         // invalid bytes become U+FFFD
    Gb18030,      // also GBK, GB2312 and code page 936 (see DecodeField)
    Windows1252,  // also read for Latin-1: see DecodeField
};

struct NameEncodingName {
    const char* name;
    NameEncoding encoding;
};

// Every name NameEncodingFromName accepts, each encoding's own name first
// and its aliases after it, in the order of the enum: the list for a help
// text.
extern const NameEncodingName NameEncodingNames[];
extern const std::size_t NameEncodingNameCount;

// The encoding of a name from NameEncodingNames, without regard to case;
// false for any other name.
bool NameEncodingFromName(std::string_view name, NameEncoding& encoding);

// Sets utf8 to the field's text in UTF-8, decoded from the encoding. With
// Gb18030, Windows1252 and Utf8, every field is decoded from it, even one
// that is valid UTF-8.
// - GB18030: one-, two- and four-byte codes (the table is made by
//   tools/make_gb18030_table.py, which says where it comes from); also byte
//   0x80 as U+20AC, as code page 936 has it. A lead byte whose next bytes do
//   not complete a code becomes U+FFFD and decoding goes on at the byte
//   after it (so an ASCII byte is never swallowed); a four-byte code that
//   stands for no character becomes one U+FFFD.
// - Windows-1252, for latin1 and iso-8859-1 too (their C1 controls at
//   0x80-0x9F are never text in a name, Windows' characters there are): the
//   five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become
//   U+FFFD.
// - UTF-8: a byte sequence that is not UTF-8 (overlong, a surrogate, beyond
//   U+10FFFF, cut short) becomes U+FFFD, one for each longest start of a
//   sequence that could have gone on.
void DecodeField(std::string_view bytes, NameEncoding encoding, std::string& utf8);

// Whether the bytes are valid UTF-8 (the rules above).
bool IsValidUtf8(std::string_view bytes);

// Appends a code point's UTF-8 form (a surrogate, or one beyond U+10FFFF,
// as U+FFFD).
void AppendUtf8(char32_t point, std::string& utf8);
