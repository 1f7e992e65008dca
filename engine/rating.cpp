#include "qelvo_engine.h"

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

std::int32_t ScorePassword(const char* text, std::size_t length) {
    std::int32_t digits = 0, lower = 0, upper = 0, other = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= '0' && byte <= '9')
            ++digits;
        else if (byte >= 'a' && byte <= 'z')
            ++lower;
        else if (byte >= 'A' && byte <= 'Z')
            ++upper;
        else
            ++other;
    }

    std::int32_t score = 0;
    if (length >= 26)
        score += 30;
    else if (length >= 16)
        score += 25;
    else if (length >= 8)
        score += 20;
    else if (length >= 4)
        score += 5;

    score += digits >= 3 ? 15 : digits * 5;

    if (lower > 0 && upper > 0)
        score += 30;
    else if (lower > 0 || upper > 0)
        score += 20;

    if (other >= 2)
        score += 25;
    else if (other == 1)
        score += 10;

    const bool letters = lower > 0 || upper > 0;
    if (letters && digits > 0) score += 2;
    if (letters && digits > 0 && other > 0) score += 3;
    if (lower > 0 && upper > 0 && digits > 0 && other > 0) score += 5;
    return score;
}

const char* RatingForScore(std::int32_t score) {
    struct Band {
        std::int32_t low, high;
    };
    // "Very safe" spans 90 to 106; only a score above that is "extremely safe".
    static const Band bands[RatingTextCount - 1] = {{0, 24},  {25, 49}, {50, 59}, {60, 69},
                                                    {70, 79}, {80, 89}, {90, 106}};
    for (int i = 0; i < RatingTextCount - 1; ++i)
        if (score >= bands[i].low && score <= bands[i].high) return RatingTexts[i];
    return RatingTexts[RatingTextCount - 1];
}

const char* RatePassword(const char* text, std::size_t length) { return RatingForScore(ScorePassword(text, length)); }

int RatingIndex(const char* ratingText) {
    for (int i = 0; i < RatingTextCount; ++i)
        if (RatingTexts[i] == ratingText) return i;
    return -1;
}
