// The byte-order mark, U+FEFF, as the first character of a text tells its
// encoding: in UTF-8, and in UTF-16 of either byte order.
#pragma once

constexpr char32_t ByteOrderMarkPoint = 0xFEFF;
constexpr char Utf8ByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};
constexpr unsigned char Utf16LittleEndianMark[2] = {0xFF, 0xFE};
constexpr unsigned char Utf16BigEndianMark[2] = {0xFE, 0xFF};
