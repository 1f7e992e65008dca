// A compiled gettext catalogue (msgfmt's .mo) in memory, read as gettext
// reads it: a table of the original texts, sorted, and beside it a table of
// their translations, so that a text is found by binary search; a plural
// entry's translation holds its forms one after the other, and the header
// (the translation of "") the rule that chooses among them. Used where the
// catalogue is built into the program (Windows); plain C++, so that the
// tests compare it with gettext itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/plural_rule.h"

class MoCatalogue {
public:
    // The empty catalogue: nothing is translated.
    MoCatalogue() = default;
    // The catalogue in size bytes at data, which must outlive it. Bytes that
    // are not a whole little-endian .mo with its originals sorted, every
    // text inside them and ended by a NUL, make the empty catalogue.
    MoCatalogue(const unsigned char* data, std::size_t size);

    // The translation of msgid, or null when there is none. A plural entry
    // gives its first form.
    const char* Find(const char* msgid) const;
    // The form for the number n of the plural entry whose singular is
    // msgid, by the catalogue's plural rule, or null when there is none.
    // A form that the entry lacks gives its first, as in gettext.
    const char* FindPlural(const char* msgid, std::uint64_t n) const;

    // The value of a field of the header ("Plural-Forms", "Language"...),
    // without the line end, or empty when the header has no such field.
    std::string_view HeaderField(std::string_view name) const;
    const PluralRule& Plural() const { return plural_; }

    // The entries in their order, for tests: the original text of entry i
    // (of a plural entry, the singular).
    std::size_t Count() const { return count_; }
    const char* Original(std::size_t i) const { return Text(originals_, i); }
    // The plural original of a plural entry i, or null.
    const char* PluralOriginal(std::size_t i) const;

private:
    const char* Text(std::uint32_t table, std::size_t i) const;
    std::uint32_t Length(std::uint32_t table, std::size_t i) const;
    // The index of the entry msgid, or Count() when there is none.
    std::size_t Index(const char* msgid) const;

    const unsigned char* data_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t originals_ = 0, translations_ = 0;  // offsets of the two tables
    PluralRule plural_;
};
