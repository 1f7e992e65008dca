#include "audit/strength.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/secret_memory.h"
#include "base/utf8.h"
#include "exports/export_reader.h"

static_assert(StrengthBytes <= KeptPasswordBytes, "the estimate needs no more of a password than the readers keep");

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What the matches of zxcvbn's cheapest path say, by the characters each kind covers.
struct Coverage {
    int words = 0, dates = 0, keyboard = 0, repeats = 0, sequences = 0;
    bool onlyYears = true;   // the dates are all years
    bool wholeWord = false;  // one dictionary match covers the whole password
};

// zxcvbn calls a year a date: four digits from 1900 to 2099 are a year.
bool IsYear(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), IsDigit) &&
           (text.substr(0, 2) == "19" || text.substr(0, 2) == "20");
}

Coverage CoverageOfMatches(std::string_view estimated, const ZxcMatch_t* match) {
    const int length = static_cast<int>(estimated.size());
    Coverage coverage;
    for (; match != nullptr; match = match->Next) {
        const int covered = std::max(match->Length, 0);  // an extra-long tail has a negative length
        if (match->Type & MULTIPLE_MATCH) {              // a part repeated whole
            coverage.repeats += covered;
            continue;
        }
        switch (match->Type) {
            case DICTIONARY_MATCH:
            case DICT_LEET_MATCH:
            case USER_MATCH:
            case USER_LEET_MATCH:
                coverage.words += covered;
                if (match->Begin == 0 && covered == length) coverage.wholeWord = true;
                break;
            case DATE_MATCH:
            case YEAR_MATCH:
                coverage.dates += covered;
                if (match->Begin < 0 || match->Begin + covered > length ||
                    !IsYear(
                        estimated.substr(static_cast<std::size_t>(match->Begin), static_cast<std::size_t>(covered))))
                    coverage.onlyYears = false;
                break;
            case SPATIAL_MATCH: coverage.keyboard += covered; break;
            case REPEATS_MATCH: coverage.repeats += covered; break;
            case SEQUENCE_MATCH: coverage.sequences += covered; break;
            default: break;  // guessed character by character
        }
    }
    return coverage;
}

WeakReason ReasonOfWeakness(std::string_view estimated, const ZxcMatch_t* matches) {
    const int length = static_cast<int>(estimated.size());
    const Coverage coverage = CoverageOfMatches(estimated, matches);
    if (coverage.wholeWord) return WeakReason::CommonPassword;
    if (coverage.words > 0 && coverage.dates > 0 && coverage.words + coverage.dates > length / 2)
        return coverage.onlyYears ? WeakReason::WordsAndYear : WeakReason::WordsAndDate;
    const bool onlyDigits = !estimated.empty() && std::all_of(estimated.begin(), estimated.end(), IsDigit);
    // The pattern that covers most, when patterns cover at least half.
    const std::pair<int, WeakReason> patterns[] = {
        {coverage.words, WeakReason::CommonWords},        {coverage.dates, WeakReason::Date},
        {coverage.keyboard, WeakReason::KeyboardPattern}, {coverage.repeats, WeakReason::Repeat},
        {coverage.sequences, WeakReason::Sequence},
    };
    const auto* most = std::max_element(std::begin(patterns), std::end(patterns),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool patterned = most->first > 0 && 2 * most->first >= length;
    // Digits alone are said as such ("6 digits") unless they are a date or a
    // repeat: that says more than a short run found among them.
    if (patterned && (!onlyDigits || most->second == WeakReason::Date || most->second == WeakReason::Repeat))
        return most->second;
    return onlyDigits ? WeakReason::Digits : WeakReason::TooShort;
}

}  // namespace

// The memory of a workspace: blocks of a few sizes, each kept on a list of
// its size when released, carved from one region that is emptied at the
// start of each estimate. An estimate of 64 bytes holds about 90 KB at its
// peak (in some thousands of blocks of up to about 2 KB); the region has
// room for several times that. A block larger than the largest size is
// carved exact and not reused; past the region, the C library's heap serves.
struct StrengthWorkspace::Memory {
    static constexpr std::size_t Bytes = std::size_t{1} << 20;
    static constexpr std::size_t Header = 16;  // the block's size class; keeps 16-byte alignment
    static constexpr int Classes = 10;         // blocks of 16 << k bytes, 16 to 8 KiB

    std::unique_ptr<char[]> region{new char[Bytes]};
    std::size_t used = 0;
    void* released[Classes] = {};

    void Empty() {
        used = 0;
        std::fill(std::begin(released), std::end(released), nullptr);
    }

    bool Holds(const void* block) const {
        const auto* at = static_cast<const char*>(block);
        return at >= region.get() && at < region.get() + Bytes;
    }

    void* Allocate(std::size_t size);
    void Release(void* block);
};

namespace {

// The memory zxcvbn allocates from while it estimates on this thread, or null.
thread_local StrengthWorkspace::Memory* zxcvbnMemory = nullptr;

#if defined(__SANITIZE_ADDRESS__)
#define QELVO_SANITIZED_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELVO_SANITIZED_MALLOC 1
#endif
#endif

}  // namespace

void* StrengthWorkspace::Memory::Allocate(std::size_t size) {
    int sizeClass = 0;
    while (sizeClass < Classes && (std::size_t{16} << sizeClass) < size) ++sizeClass;
    if (sizeClass < Classes && released[sizeClass] != nullptr) {
        void* block = released[sizeClass];
        std::memcpy(&released[sizeClass], block, sizeof(void*));
        return block;
    }
    const std::size_t blockBytes = sizeClass < Classes ? std::size_t{16} << sizeClass : (size + 15) / 16 * 16;
    if (size > Bytes || used + Header + blockBytes > Bytes) return nullptr;
    char* header = region.get() + used;
    used += Header + blockBytes;
    const auto storedClass = static_cast<std::uint64_t>(sizeClass);
    std::memcpy(header, &storedClass, sizeof storedClass);
    return header + Header;
}

void StrengthWorkspace::Memory::Release(void* block) {
    std::uint64_t sizeClass;
    std::memcpy(&sizeClass, static_cast<char*>(block) - Header, sizeof sizeClass);
    if (sizeClass >= static_cast<std::uint64_t>(Classes)) return;  // an exact block: left until the next estimate
    std::memcpy(block, &released[sizeClass], sizeof(void*));
    released[sizeClass] = block;
}

#ifndef QELVO_SANITIZED_MALLOC

// The program's malloc, calloc, realloc and free: the C library's, but for
// zxcvbn's allocations while it estimates on this thread, which its
// workspace serves. (The C library's other allocating functions, memalign
// and the like, keep to its heap: free hands their blocks back to it.)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    if (zxcvbnMemory != nullptr)
        if (void* block = zxcvbnMemory->Allocate(size)) return block;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (zxcvbnMemory != nullptr && size != 0 && count <= static_cast<std::size_t>(-1) / size)
        if (void* block = zxcvbnMemory->Allocate(count * size)) return std::memset(block, 0, count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    // zxcvbn never reallocates: no block of a workspace comes here.
    return __libc_realloc(block, size);
}

void free(void* block) {
    if (zxcvbnMemory != nullptr && zxcvbnMemory->Holds(block)) return zxcvbnMemory->Release(block);
    __libc_free(block);
}
}

#endif

StrengthWorkspace::StrengthWorkspace() : memory_(new Memory) {}

StrengthWorkspace::~StrengthWorkspace() { delete memory_; }

PasswordStrength StrengthWorkspace::Estimate(std::string_view password) {
    std::size_t size = Utf8WholePrefix(password, std::min(password.size(), StrengthBytes));
    size = std::min(size, password.substr(0, size).find('\0'));

    char copy[StrengthBytes + 1];
    std::copy_n(password.data(), size, copy);
    copy[size] = '\0';
    memory_->Empty();
    zxcvbnMemory = memory_;
    ZxcMatch_t* matches = nullptr;
    PasswordStrength strength;
    strength.bits = ZxcvbnMatch(copy, nullptr, &matches);
    strength.weak = strength.bits < WeakBitsLimit;
    strength.reason = strength.weak ? ReasonOfWeakness(std::string_view(copy, size), matches) : WeakReason::None;
    ZxcvbnFreeInfo(matches);
    zxcvbnMemory = nullptr;
    WipeBytes(copy, sizeof copy);
    return strength;
}

PasswordStrength EstimateStrength(std::string_view password) {
    thread_local StrengthWorkspace workspace;
    return workspace.Estimate(password);
}
