#include "i18n/mo_catalogue.h"

#include <cstring>

namespace {

constexpr std::uint32_t moMagic = 0x950412DEu;

std::uint32_t Word(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A table of count (length, offset) pairs at offset table: each text lies
// inside the size bytes and is followed by a NUL.
bool TableFits(const unsigned char* data, std::size_t size, std::uint32_t table, std::uint32_t count) {
    if (table > size || (size - table) / 8 < count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t length = Word(data + table + 8 * i), offset = Word(data + table + 8 * i + 4);
        if (offset >= size || length >= size - offset || data[offset + length] != 0) return false;
    }
    return true;
}

}  // namespace

MoCatalogue::MoCatalogue(const unsigned char* data, std::size_t size) {
    // Magic, revision, count, the offsets of the two tables.
    if (data == nullptr || size < 20 || Word(data) != moMagic || Word(data + 4) >> 16 != 0) return;
    const std::uint32_t count = Word(data + 8), originals = Word(data + 12), translations = Word(data + 16);
    if (!TableFits(data, size, originals, count) || !TableFits(data, size, translations, count)) return;
    data_ = data;
    count_ = count;
    originals_ = originals;
    translations_ = translations;
    for (std::size_t i = 1; i < count_; ++i) {
        if (std::strcmp(Original(i - 1), Original(i)) >= 0) {
            *this = MoCatalogue();
            return;
        }
    }
}

const char* MoCatalogue::Text(std::uint32_t table, std::size_t i) const {
    return reinterpret_cast<const char*>(data_ + Word(data_ + table + 8 * i + 4));
}

const char* MoCatalogue::Find(const char* msgid) const {
    std::size_t low = 0, high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(msgid, Original(middle));
        if (order == 0) {
            const char* translation = Text(translations_, middle);
            return *translation != 0 ? translation : nullptr;
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}
