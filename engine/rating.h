// The strength rating: a score from the counts of a text's byte classes,
// and one of eight texts for it.
#pragma once

#include <cstddef>
#include <cstdint>

// The eight rating texts in code page 936 (GBK), weakest first.
constexpr int RatingTextCount = 8;
extern const char* const RatingTexts[RatingTextCount];

// The length and the count of each byte class of a text, which may be
// tallied piece by piece: the rating needs nothing else.
struct ByteTally {
    std::uint64_t length = 0, digits = 0, lower = 0, upper = 0, other = 0;
};

void TallyBytes(ByteTally& tally, const char* bytes, std::size_t count);

// The score, 0 to 110, of a tally.
std::int32_t ScoreTally(const ByteTally& tally);

// The score of a text; every byte counts, a NUL byte included.
std::int32_t ScorePassword(const char* text, std::size_t length);

// The level of a score, 0 (weakest) to RatingTextCount - 1: the index of
// the first band that holds it, or of the last text when none does.
int RatingLevel(std::int32_t score);

// RatingTexts[RatingLevel(score)].
const char* RatingForScore(std::int32_t score);

// RatingForScore(ScorePassword(text)): one of RatingTexts.
const char* RatePassword(const char* text, std::size_t length);
