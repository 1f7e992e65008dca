// The GB18030 decoding tables, written by tools/make_gb18030_table.py into
// gb18030_table.cpp (that script says what they hold and where the mappings
// come from).
#pragma once

#include <cstddef>
#include <cstdint>

// Two-byte codes: lead 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE.
constexpr std::size_t Gb18030TrailCount = 190;
constexpr std::size_t Gb18030TwoByteCount = 126 * Gb18030TrailCount;
// A code point, or 0xD800 + the place of one beyond U+FFFF in
// Gb18030TwoByteSupplementary.
extern const std::uint16_t Gb18030TwoByte[Gb18030TwoByteCount];
extern const char32_t Gb18030TwoByteSupplementary[];

// The four-byte codes of the BMP, by linear number (81308130 is 0), as
// ranges in order of number; code point and number rise together within one.
struct Gb18030Range {
    std::uint16_t number;  // the first of the range
    std::uint16_t point;   // the code point of that first number
};
extern const Gb18030Range Gb18030FourByteRanges[];
extern const std::size_t Gb18030FourByteRangeCount;
constexpr std::uint32_t Gb18030FourByteBmpCount = 39420;  // numbers 0 to 8431A439's
