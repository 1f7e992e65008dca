// Well-formed UTF-8, the one rule every reader and writer of text here
// holds to: no overlong form, no surrogate (U+D800 to U+DFFF), nothing
// beyond U+10FFFF, no sequence cut short.
#pragma once

#include <cstddef>
#include <string_view>

// The range of a continuation byte.
constexpr unsigned char Utf8ContinuationLow = 0x80, Utf8ContinuationHigh = 0xBF;

// What a sequence's first byte says of it: its length (1 for ASCII, 0 for a
// byte that begins no well-formed sequence: a continuation byte, C0, C1, F5
// to FF), and the range of its second byte; every later one is any
// continuation byte.
struct Utf8Lead {
    std::size_t length;
    unsigned char low, high;
};

constexpr Utf8Lead Utf8LeadOf(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    constexpr unsigned char low = Utf8ContinuationLow, high = Utf8ContinuationHigh;
    if (lead >= 0xC2 && lead <= 0xDF) return {2, low, high};
    if (lead == 0xE0) return {3, 0xA0, high};  // no overlong form
    if (lead == 0xED) return {3, low, 0x9F};   // no surrogate
    if (lead >= 0xE1 && lead <= 0xEF) return {3, low, high};
    if (lead == 0xF0) return {4, 0x90, high};  // no overlong form
    if (lead == 0xF4) return {4, low, 0x8F};   // nothing beyond U+10FFFF
    if (lead >= 0xF1 && lead <= 0xF3) return {4, low, high};
    return {0, 0, 0};
}

// How many of the count bytes (at least one) fit the sequence that the first
// begins: its length when it is whole, fewer when it is cut short or broken
// (the longest start of one that could have gone on), 0 when the first byte
// begins none.
constexpr std::size_t Utf8Fitting(const unsigned char* bytes, std::size_t count) {
    const Utf8Lead lead = Utf8LeadOf(bytes[0]);
    if (lead.length == 0) return 0;
    for (std::size_t i = 1; i < lead.length; ++i) {
        const unsigned char low = i == 1 ? lead.low : Utf8ContinuationLow;
        const unsigned char high = i == 1 ? lead.high : Utf8ContinuationHigh;
        if (i >= count || bytes[i] < low || bytes[i] > high) return i;
    }
    return lead.length;
}

// The end of the whole characters among the first `end` bytes of text: end,
// or the start of the character that end cuts in two (a lead byte whose
// sequence would go past end). Where a text is cut, or written out in parts,
// no character is split.
constexpr std::size_t Utf8WholePrefix(std::string_view text, std::size_t end) {
    std::size_t lead = end;
    while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return end;
    const std::size_t length = Utf8LeadOf(static_cast<unsigned char>(text[lead - 1])).length;
    return end - (lead - 1) < length ? lead - 1 : end;
}

// The length of the well-formed sequence at text[at], or 0 when none
// begins there.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t fitting = Utf8Fitting(bytes, text.size() - at);
    return fitting == Utf8LeadOf(bytes[0]).length ? fitting : 0;
}
