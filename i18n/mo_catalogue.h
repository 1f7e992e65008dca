// A compiled gettext catalogue (msgfmt's .mo) in memory, read as gettext
// reads it: a table of the original texts, sorted, and beside it a table of
// their translations, so that a text is found by binary search. Used where
// the catalogue is built into the program (Windows); plain C++, so that the
// tests compare it with gettext itself.
#pragma once

#include <cstddef>
#include <cstdint>

class MoCatalogue {
public:
    // The empty catalogue: nothing is translated.
    MoCatalogue() = default;
    // The catalogue in size bytes at data, which must outlive it. Bytes that
    // are not a whole little-endian .mo with its originals sorted, every
    // text inside them and ended by a NUL, make the empty catalogue.
    MoCatalogue(const unsigned char* data, std::size_t size);

    // The translation of msgid, or null when there is none. A plural entry
    // gives its first form (the one form of Simplified Chinese).
    const char* Find(const char* msgid) const;

    // The entries in their order, for tests: the original text of entry i
    // (of a plural entry, the singular).
    std::size_t Count() const { return count_; }
    const char* Original(std::size_t i) const { return Text(originals_, i); }

private:
    const char* Text(std::uint32_t table, std::size_t i) const;

    const unsigned char* data_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t originals_ = 0, translations_ = 0;  // offsets of the two tables
};
