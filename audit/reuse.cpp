#include "audit/reuse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "i18n/catalogue.h"

#ifdef _WIN32
#include <windows.h>
// RtlGenRandom (advapi32's SystemFunction036), the system's random source
// since Windows XP.
#include <ntsecapi.h>
#else
#include <sys/random.h>
#endif

namespace {

constexpr std::size_t FirstSlots = 1024;  // a power of two
// What the export readers keep of a password is hashed on the stack.
constexpr std::size_t KeptBytesOnStack = 64;

void RandomKey(SipHashKey& key) {
#ifdef _WIN32
    if (!RtlGenRandom(key.bytes, sizeof key.bytes))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "RtlGenRandom");
#else
    std::size_t filled = 0;
    while (filled < sizeof key.bytes) {
        const ssize_t got = getrandom(key.bytes + filled, sizeof key.bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
#endif
}

}  // namespace

ReuseFinder::ReuseFinder(std::size_t entryLimit) : key_(sizeof(SipHashKey)), entryLimit_(entryLimit) {
    RandomKey(*reinterpret_cast<SipHashKey*>(key_.Data()));
}

ReuseFinder::ReuseFinder(const SipHashKey& key, std::size_t entryLimit)
    : key_(sizeof(SipHashKey)), entryLimit_(entryLimit) {
    std::memcpy(key_.Data(), key.bytes, sizeof key.bytes);
}

std::uint64_t ReuseFinder::Hash(std::string_view password) const {
    return SipHash24(*reinterpret_cast<const SipHashKey*>(key_.Data()), password.data(), password.size());
}

std::uint64_t ReuseFinder::Hash(std::string_view kept, std::uint64_t length) const {
    // The kept bytes, then the length's eight bytes, little-endian: on the
    // stack, wiped, for what the readers keep; a longer text in secret memory.
    char lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<char>(length >> (8 * i));
    char onStack[KeptBytesOnStack + sizeof lengthBytes];
    SecretString longer;
    char* message = onStack;
    if (kept.size() > KeptBytesOnStack) {
        longer = MakeSecretString();
        longer.resize(kept.size() + sizeof lengthBytes);
        message = &longer[0];
    }
    std::copy(kept.begin(), kept.end(), message);
    std::memcpy(message + kept.size(), lengthBytes, sizeof lengthBytes);
    const std::uint64_t hash = Hash(std::string_view(message, kept.size() + sizeof lengthBytes));
    WipeBytes(onStack, sizeof onStack);
    if (!longer.empty()) Wipe(longer);
    return hash;
}

void ReuseFinder::Settle() {
    sharers_.assign(distinct_, 0);
    firsts_.assign(distinct_, 0);
    for (const Noted& noted : entries_)
        if (sharers_[noted.password]++ == 0) firsts_[noted.password] = noted.entry;
}

ReuseFinder::Sharing ReuseFinder::SharingOf(std::size_t added) const {
    const std::uint32_t password = entries_[added].password;
    return {sharers_[password], firsts_[password]};
}

void ReuseFinder::Grow() {
    std::vector<std::uint64_t, SecretAllocator<std::uint64_t>> slots(std::max(FirstSlots, 2 * slots_.size()));
    std::vector<std::uint32_t> numbers(slots.size());
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] == 0) continue;
        std::size_t at = slots_[i] & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = slots_[i];
        numbers[at] = numbers_[i];
    }
    slots_.swap(slots);  // the old slots are wiped as they are released
    numbers_.swap(numbers);
}

bool ReuseFinder::Add(std::uint64_t entry, std::uint64_t passwordHash) {
    if (entries_.size() >= entryLimit_) {
        refused_ = true;
        return false;
    }
    if (2 * (static_cast<std::size_t>(distinct_) + 1) > slots_.size()) Grow();  // at most half full
    const std::uint64_t stored = passwordHash == 0 ? 1 : passwordHash;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = stored & mask;
    while (slots_[at] != 0 && slots_[at] != stored) at = (at + 1) & mask;
    if (slots_[at] == 0) {
        slots_[at] = stored;
        numbers_[at] = distinct_++;
    }
    entries_.push_back({entry, numbers_[at]});
    return true;
}

std::vector<std::vector<std::uint64_t>> ReuseFinder::Groups() const {
    std::vector<std::uint32_t> sharers(distinct_);
    for (const Noted& noted : entries_) ++sharers[noted.password];
    std::vector<Noted> shared;
    for (const Noted& noted : entries_)
        if (sharers[noted.password] > 1) shared.push_back(noted);
    std::sort(shared.begin(), shared.end(), [](const Noted& a, const Noted& b) { return a.entry < b.entry; });

    // Each group where its first entry comes.
    std::vector<std::size_t> groupOf(distinct_, SIZE_MAX);
    std::vector<std::vector<std::uint64_t>> groups;
    for (const Noted& noted : shared) {
        std::size_t& group = groupOf[noted.password];
        if (group == SIZE_MAX) {
            group = groups.size();
            groups.emplace_back();
        }
        groups[group].push_back(noted.entry);
    }
    return groups;
}

std::string ReusedGroupText(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        // TRANSLATORS: between the names of entries that share a password.
        if (!list.empty()) list += _(", ");
        list += name;
    }
    return FormatText(_("the same password: %s"), {list});
}

std::string ReuseCheckedText(std::uint64_t checked) {
    return FormatText(P_("reused passwords were looked for only in the first %s entry",
                         "reused passwords were looked for only among the first %s entries", checked),
                      {std::to_string(checked)});
}
