// Whether Qelvo made a password, and how sure that is.
//
// Any generator makes "123456" now and then: a text is only evidence of
// Qelvo when the ticks that make it could hardly be there by chance. E, the
// number of ticks expected to make the text by chance (the expected
// coincidences, as the code names it), is summed over the class sets that
// hold every byte of the text, each set S of size |S| giving 2^32 / |S|^L
// for a text of L bytes. The JSON report calls it "chance".
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/random_source.h"

enum class Verdict {
    Made,      // some tick makes the text, and E is below MadeChanceLimit
    Possible,  // some tick makes it, but so many might by chance that the text is weak whatever made it
    Not,       // no tick makes it
};

// E below this makes a maker count as evidence.
constexpr double MadeChanceLimit = 0.001;

// Makers are counted up to this many: enough to tell a weak password, while
// "123" alone has millions.
constexpr std::uint64_t MakerCountLimit = 1000;

struct PasswordVerdict {
    Verdict verdict;
    std::uint64_t makers;         // (tick, class set) pairs that make the text, at most MakerCountLimit
    bool moreMakers;              // counting stopped at MakerCountLimit with more makers left
    std::uint32_t firstTick;      // the first maker in the search's order, 0 when there is none
    unsigned firstClassMask;      // its class mask, 0 when there is none
    double expectedCoincidences;  // E, the number of ticks expected to make the text by chance
};

// E for the whole range of 2^32 ticks: the sum, over the 15 class sets whose
// characters include every byte of the text, of 2^32 / |S|^length; the empty
// choice is the same set as all four and is not counted again. 0 for a length
// outside MinPasswordLength to MaxPasswordLength, or a byte in no set.
double ExpectedCoincidences(const char* text, std::size_t length);

// Made, Possible or Not, by whether a tick makes the text and its E.
Verdict VerdictFor(bool someTickMakes, double expectedCoincidences);

// Searches the ticks firstTick to lastTick (all of them by default) for the
// text's makers, counting them up to MakerCountLimit, and judges it. Over a
// narrower range E counts only that range's ticks: the whole range's E times
// the share of ticks searched. No heap, no exceptions.
PasswordVerdict JudgePassword(const char* text, std::size_t length, std::uint32_t firstTick = 0,
                              std::uint32_t lastTick = LastTick);
