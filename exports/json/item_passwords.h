// What a JSON export's reader keeps of the item it reads: its passwords,
// each to its bound, and with a history, all of them in one buffer of
// secret memory made once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/secret_memory.h"
#include "exports/export_reader.h"

// Former passwords kept of an item; a login item with more is handed on
// with the first of them, and reported malformed once for the rest.
constexpr std::size_t FormerPasswordsLimit = 100;

// A password as kept: its first bytes and its whole length.
struct KeptPassword {
    char bytes[KeptPasswordBytes];
    std::size_t size = 0;
    std::uint64_t length = 0;

    void Keep(std::string_view text, std::uint64_t wholeLength) {
        Clear();
        size = std::min(text.size(), sizeof bytes);
        std::copy_n(text.data(), size, bytes);
        length = wholeLength;
    }
    void Clear() {
        WipeBytes(bytes, size);
        size = length = 0;
    }
    std::string_view Prefix() const { return {bytes, size}; }
};

// The passwords of the current item, its own and its former ones, all in
// one buffer of secret memory made once: the only place a reader keeps
// passwords.
class ItemPasswords {
public:
    ItemPasswords() : slots_(FormerPasswordsLimit + 2) {}

    KeptPassword& Current() { return slots_[0]; }
    // The entry of the history being read: the next former password, or
    // once there are FormerPasswordsLimit of them, a spare.
    KeptPassword& Reading() { return slots_[1 + formers_]; }
    // Keeps the entry just read; false when there is no room for it.
    bool KeepReading() {
        if (formers_ == FormerPasswordsLimit) return false;
        ++formers_;
        return true;
    }
    const KeptPassword* FormersBegin() const { return slots_.data() + 1; }
    const KeptPassword* FormersEnd() const { return slots_.data() + 1 + formers_; }
    void ClearFormers() { formers_ = 0; }

private:
    std::vector<KeptPassword, SecretAllocator<KeptPassword>> slots_;  // the current password, the former ones, a spare
    std::size_t formers_ = 0;
};
