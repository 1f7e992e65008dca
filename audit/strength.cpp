#include "audit/strength.h"

#include <zxcvbn.h>

#include <algorithm>

#include "base/secret_memory.h"
#include "exports/export_reader.h"

static_assert(StrengthBytes <= KeptPasswordBytes, "the estimate needs no more of a password than the readers keep");

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What the matches of zxcvbn's cheapest path say, by the characters each kind covers.
struct Coverage {
    int words = 0, dates = 0, keyboard = 0, repeats = 0, sequences = 0;
    bool wholeWord = false;  // one dictionary match covers the whole password
};

Coverage CoverageOfMatches(const ZxcMatch_t* match, int length) {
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
            case YEAR_MATCH: coverage.dates += covered; break;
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
    const Coverage coverage = CoverageOfMatches(matches, length);
    if (coverage.wholeWord) return WeakReason::CommonPassword;
    if (coverage.words > 0 && coverage.dates > 0 && coverage.words + coverage.dates > length / 2)
        return WeakReason::WordsAndDate;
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

PasswordStrength EstimateStrength(std::string_view password) {
    std::size_t size = std::min(password.size(), StrengthBytes);
    if (size < password.size())
        while (size > 0 && (static_cast<unsigned char>(password[size]) & 0xC0) == 0x80) --size;
    size = std::min(size, password.substr(0, size).find('\0'));

    char copy[StrengthBytes + 1];
    std::copy_n(password.data(), size, copy);
    copy[size] = '\0';
    ZxcMatch_t* matches = nullptr;
    PasswordStrength strength;
    strength.bits = ZxcvbnMatch(copy, nullptr, &matches);
    strength.weak = strength.bits < WeakBitsLimit;
    strength.reason = strength.weak ? ReasonOfWeakness(std::string_view(copy, size), matches) : WeakReason::None;
    ZxcvbnFreeInfo(matches);
    WipeBytes(copy, sizeof copy);
    return strength;
}
