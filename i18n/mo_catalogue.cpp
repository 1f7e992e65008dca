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
    // Without a rule that parses, gettext's own: two forms, one for 1.
    plural_.Parse(HeaderField("Plural-Forms"));
}

const char* MoCatalogue::Text(std::uint32_t table, std::size_t i) const {
    return reinterpret_cast<const char*>(data_ + Word(data_ + table + 8 * i + 4));
}

std::uint32_t MoCatalogue::Length(std::uint32_t table, std::size_t i) const { return Word(data_ + table + 8 * i); }

std::size_t MoCatalogue::Index(const char* msgid) const {
    std::size_t low = 0, high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(msgid, Original(middle));
        if (order == 0) return middle;
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return count_;
}

const char* MoCatalogue::Find(const char* msgid) const {
    const std::size_t i = Index(msgid);
    if (i == count_) return nullptr;
    const char* translation = Text(translations_, i);
    return *translation != 0 ? translation : nullptr;
}

const char* MoCatalogue::FindPlural(const char* msgid, std::uint64_t n) const {
    const std::size_t i = Index(msgid);
    if (i == count_ || *Text(translations_, i) == 0) return nullptr;
    // The forms, each ended by a NUL, fill the translation's length.
    const char* form = Text(translations_, i);
    const char* end = form + Length(translations_, i);
    for (std::size_t k = plural_.FormOf(n); k > 0; --k) {
        form += std::strlen(form) + 1;
        if (form >= end) return Text(translations_, i);
    }
    return form;
}

const char* MoCatalogue::PluralOriginal(std::size_t i) const {
    const char* singular = Original(i);
    const std::size_t length = std::strlen(singular);
    return length < Length(originals_, i) ? singular + length + 1 : nullptr;
}

std::string_view MoCatalogue::HeaderField(std::string_view name) const {
    const char* header = Find("");
    if (header == nullptr) return {};
    // Fields are lines "Name: value".
    for (std::string_view rest = header; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return value;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}
