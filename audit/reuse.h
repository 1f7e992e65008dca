// Which current passwords several entries share. Each password is compared
// by a keyed hash of the whole of it (SipHash-2-4, with a key drawn from the
// system's random source for each finder, so that the hashes of one run say
// nothing in another), and neither the passwords nor their hashes leave the
// finder: the hashes and the key live in secret memory; what comes out is
// entry indexes. Two different passwords share a 64-bit hash with a chance
// of about 1 in 2^24 among the first million entries' passwords: then they
// are reported as one.
//
// Bounded: only the first EntryLimit entries are compared (about 28 MiB then,
// 16 MiB of them secret); past them the finder says how far it checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audit/siphash.h"
#include "base/secret_memory.h"

class ReuseFinder {
public:
    static constexpr std::size_t EntryLimit = std::size_t{1} << 20;

    // A key from the system's random source; throws std::system_error when
    // the system gives none.
    explicit ReuseFinder(std::size_t entryLimit = EntryLimit);
    // A given key (tests).
    ReuseFinder(const SipHashKey& key, std::size_t entryLimit = EntryLimit);

    // The keyed hash of a whole password, where the caller sees it whole.
    std::uint64_t Hash(std::string_view password) const;
    // The keyed hash of what a reader keeps of a password (its first bytes)
    // and its whole length: two passwords that differ only past what is
    // kept, and are as long, hash alike.
    std::uint64_t Hash(std::string_view kept, std::uint64_t length) const;

    // Notes that entry (the caller's index) has the password of this hash.
    // False, and nothing noted, once entryLimit entries were: reuse is then
    // known among those only.
    bool Add(std::uint64_t entry, std::uint64_t passwordHash);
    bool Add(std::uint64_t entry, std::string_view password) { return Add(entry, Hash(password)); }

    // One group for each password that two or more entries share: their
    // indexes, ascending; the groups in the order of their first entries.
    std::vector<std::vector<std::uint64_t>> Groups() const;

    // How many entries were compared, and whether that was all of them.
    std::uint64_t Checked() const { return entries_.size(); }
    bool Complete() const { return !refused_; }

    // After the last Add, for SharingOf: counts the entries of each password.
    void Settle();
    // Of the added-th entry noted (from 0, in the order of Add): how many
    // entries have its password (1 when it alone), and the first of them.
    struct Sharing {
        std::uint64_t sharers, first;
    };
    Sharing SharingOf(std::size_t added) const;

private:
    struct Noted {
        std::uint64_t entry;
        std::uint32_t password;  // which distinct password, from 0
    };

    void Grow();

    SecretBuffer key_;
    std::size_t entryLimit_;
    // Open addressing: the distinct passwords' hashes (0 marks a free slot,
    // so a hash of 0 is stored as 1), and beside each the password's number.
    std::vector<std::uint64_t, SecretAllocator<std::uint64_t>> slots_;
    std::vector<std::uint32_t> numbers_;
    std::uint32_t distinct_ = 0;
    std::vector<Noted> entries_;
    bool refused_ = false;
    // Of each distinct password, after Settle: its entries, and the first.
    std::vector<std::uint32_t> sharers_;
    std::vector<std::uint64_t> firsts_;
};

// The words of a group, from the catalogue: "the same password: Mail, Bank,
// Forum", the entries' names as the report shows them.
std::string ReusedGroupText(const std::vector<std::string>& names);
// What an incomplete check says: "reused passwords were looked for only
// among the first 1048576 entries".
std::string ReuseCheckedText(std::uint64_t checked);
