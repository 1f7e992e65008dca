#include "engine/rating.h"

// GBK: 非常弱, 弱, 一般, 强, 非常强, 安全, 非常安全, 极度安全.
const char* const RatingTexts[RatingTextCount] = {
    "\xB7\xC7\xB3\xA3\xC8\xF5",
    "\xC8\xF5",
    "\xD2\xBB\xB0\xE3",
    "\xC7\xBF",
    "\xB7\xC7\xB3\xA3\xC7\xBF",
    "\xB0\xB2\xC8\xAB",
    "\xB7\xC7\xB3\xA3\xB0\xB2\xC8\xAB",
    "\xBC\xAB\xB6\xC8\xB0\xB2\xC8\xAB",
};

void TallyBytes(ByteTally& tally, const char* bytes, std::size_t count) {
    // Without branches: the classes of random characters defeat prediction.
    tally.length += count;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        const unsigned digit = byte - '0' < 10u, lower = byte - 'a' < 26u, upper = byte - 'A' < 26u;
        tally.digits += digit;
        tally.lower += lower;
        tally.upper += upper;
        tally.other += 1u - (digit | lower | upper);
    }
}

std::int32_t ScoreTally(const ByteTally& tally) {
    std::int32_t score = 0;
    if (tally.length >= 26)
        score += 30;
    else if (tally.length >= 16)
        score += 25;
    else if (tally.length >= 8)
        score += 20;
    else if (tally.length >= 4)
        score += 5;

    score += tally.digits >= 3 ? 15 : static_cast<std::int32_t>(tally.digits) * 5;

    const bool lower = tally.lower > 0, upper = tally.upper > 0;
    if (lower && upper)
        score += 30;
    else if (lower || upper)
        score += 20;

    if (tally.other >= 2)
        score += 25;
    else if (tally.other == 1)
        score += 10;

    const bool letters = lower || upper, digits = tally.digits > 0, other = tally.other > 0;
    if (letters && digits) score += 2;
    if (letters && digits && other) score += 3;
    if (lower && upper && digits && other) score += 5;
    return score;
}

std::int32_t ScorePassword(const char* text, std::size_t length) {
    ByteTally tally;
    TallyBytes(tally, text, length);
    return ScoreTally(tally);
}

namespace {

struct Band {
    std::int32_t low, high;
};

// The score bands of the texts but the last, which has every score outside
// them. "Very safe" spans 90 to 106; only a score above that is "extremely
// safe".
const Band* Bands() {
    static const Band bands[RatingTextCount - 1] = {{0, 24},  {25, 49}, {50, 59}, {60, 69},
                                                    {70, 79}, {80, 89}, {90, 106}};
    return bands;
}

}  // namespace

int RatingLevel(std::int32_t score) {
    const Band* bands = Bands();
    for (int i = 0; i < RatingTextCount - 1; ++i)
        if (score >= bands[i].low && score <= bands[i].high) return i;
    return RatingTextCount - 1;
}

// A walk of its own: returning RatingTexts[RatingLevel(score)] changes the 32-bit qelvo.exe's bytes.
const char* RatingForScore(std::int32_t score) {
    const Band* bands = Bands();
    for (int i = 0; i < RatingTextCount - 1; ++i)
        if (score >= bands[i].low && score <= bands[i].high) return RatingTexts[i];
    return RatingTexts[RatingTextCount - 1];
}

const char* RatePassword(const char* text, std::size_t length) { return RatingForScore(ScorePassword(text, length)); }
