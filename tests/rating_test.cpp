#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/qelvo_engine.h"

namespace {

// GBK bytes of the eight texts, weakest first.
const std::string gbk[RatingTextCount] = {
    "\xB7\xC7\xB3\xA3\xC8\xF5",
    "\xC8\xF5",
    "\xD2\xBB\xB0\xE3",
    "\xC7\xBF",
    "\xB7\xC7\xB3\xA3\xC7\xBF",
    "\xB0\xB2\xC8\xAB",
    "\xB7\xC7\xB3\xA3\xB0\xB2\xC8\xAB",
    "\xBC\xAB\xB6\xC8\xB0\xB2\xC8\xAB",
};
enum Text { VeryWeak, Weak, Fair, Strong, VeryStrong, Safe, VerySafe, ExtremelySafe };

std::string Rate(const std::string& text) { return RatePassword(text.data(), text.size()); }

TEST(RatingTexts, AreTheGbkBytes) {
    for (int i = 0; i < RatingTextCount; ++i) EXPECT_EQ(std::string(RatingTexts[i]), gbk[i]) << "text " << i;
}

struct RateCase {
    const char* what;
    std::string password;
    std::int32_t score;
    Text text;
};

TEST(RatePassword, WorkedCases) {
    const RateCase cases[] = {
        {"empty", "", 0, VeryWeak},
        {"three digits", "123", 15, VeryWeak},
        {"eight lowercase", "abcdefgh", 40, Weak},
        {"both cases", "abcdEFGH", 50, Fair},
        {"both cases, one digit", "abcdEFG1", 57, Fair},
        {"both cases, three digits", "abcdE123", 67, Strong},
        {"both cases, two others", "abcdEF!?", 75, VeryStrong},
        {"three digits, both cases, one other", "123aBcd!", 85, Safe},
        {"three digits, both cases, two others", "123aBc!?", 100, VerySafe},
        {"25 of that mix", "123aBc!?" + std::string(17, 'x'), 105, VerySafe},
        {"26 of that mix", "123aBc!?" + std::string(18, 'x'), 110, ExtremelySafe},
        {"one case, digits, one other", "123abcd!", 70, VeryStrong},
        {"one case, one digit, no other", "abcdefg1", 47, Weak},
        {"default settings' best", "abcdEF12", 62, Strong},
        {"ten digits", "0123456789", 35, Weak},
        {"twenty others", std::string(20, '#'), 50, Fair},
    };
    for (const RateCase& c : cases) {
        EXPECT_EQ(ScorePassword(c.password.data(), c.password.size()), c.score) << c.what;
        EXPECT_EQ(Rate(c.password), gbk[c.text]) << c.what;
    }
}

TEST(RatePassword, LengthSteps) {
    const RateCase cases[] = {
        {"3", std::string(3, 'a'), 20, VeryWeak},   {"4", std::string(4, 'a'), 25, Weak},
        {"7", std::string(7, 'a'), 25, Weak},       {"8", std::string(8, 'a'), 40, Weak},
        {"15", std::string(15, 'a'), 40, Weak},     {"16", std::string(16, 'a'), 45, Weak},
        {"25", std::string(25, 'a'), 45, Weak},     {"26", std::string(26, 'a'), 50, Fair},
        {"1000", std::string(1000, 'a'), 50, Fair},
    };
    for (const RateCase& c : cases) {
        EXPECT_EQ(ScorePassword(c.password.data(), c.password.size()), c.score) << "length " << c.what;
        EXPECT_EQ(Rate(c.password), gbk[c.text]) << "length " << c.what;
    }
}

TEST(RatePassword, ByteClassBoundaries) {
    // A single byte scores 5 as a digit, 20 as a letter, 10 as other.
    struct Case {
        unsigned char byte;
        std::int32_t score;
    } const cases[] = {
        {0x2F, 10}, {0x30, 5},  {0x39, 5},  {0x3A, 10}, {0x40, 10}, {0x41, 20}, {0x5A, 20},
        {0x5B, 10}, {0x60, 10}, {0x61, 20}, {0x7A, 20}, {0x7B, 10}, {0x20, 10}, {0x22, 10},
        {0x00, 10}, {0x01, 10}, {0x7F, 10}, {0x80, 10}, {0xB7, 10}, {0xFF, 10},
    };
    for (const Case& c : cases) {
        const char text[1] = {static_cast<char>(c.byte)};
        EXPECT_EQ(ScorePassword(text, 1), c.score) << "byte " << int{c.byte};
    }
}

TEST(RatePassword, EveryByteCountsNulAndMultibyteIncluded) {
    EXPECT_EQ(Rate(std::string("\0\0", 2)), gbk[Weak]);    // two others: 25
    EXPECT_EQ(Rate(std::string(1, '\0')), gbk[VeryWeak]);  // one other: 10
    EXPECT_EQ(Rate("\xC8\xF5"), gbk[Weak]);                // one GBK character is two bytes
    const std::string withNul("abcdEFG\0", 8);
    EXPECT_EQ(ScorePassword(withNul.data(), withNul.size()), 20 + 30 + 10);
}

TEST(RatingForScore, BandEdges) {
    const struct {
        std::int32_t score;
        Text text;
    } cases[] = {
        {0, VeryWeak},   {24, VeryWeak},       {25, Weak},           {49, Weak},          {50, Fair},
        {59, Fair},      {60, Strong},         {69, Strong},         {70, VeryStrong},    {79, VeryStrong},
        {80, Safe},      {89, Safe},           {90, VerySafe},       {100, VerySafe},     {105, VerySafe},
        {106, VerySafe}, {107, ExtremelySafe}, {110, ExtremelySafe}, {-1, ExtremelySafe},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(RatingForScore(c.score)), gbk[c.text]) << c.score;
        EXPECT_EQ(RatingLevel(c.score), c.text) << c.score;
    }
}

TEST(RatingLevel, IndexesTheTextOfEveryScore) {
    // The level is what a caller with texts of its own (UTF-8) indexes by:
    // it must name the very text RatingForScore returns, rising with the score.
    int previous = 0;
    for (std::int32_t score = -5; score <= 115; ++score) {
        const int level = RatingLevel(score);
        ASSERT_GE(level, 0) << score;
        ASSERT_LT(level, RatingTextCount) << score;
        EXPECT_EQ(RatingForScore(score), RatingTexts[level]) << score;
        if (score >= 0) {
            EXPECT_GE(level, previous) << score;
            previous = level;
        }
    }
}

TEST(ScorePassword, RangeOfTheDialogsPasswordsByLength) {
    // Every mix of digits, lowercase, uppercase and others at each length.
    struct Case {
        int firstLength, lastLength;
        std::int32_t lowest, highest;
    } const cases[] = {
        {3, 3, 15, 45}, {4, 4, 20, 60},   {5, 5, 20, 75},    {6, 6, 20, 80},
        {7, 7, 20, 85}, {8, 15, 35, 100}, {16, 25, 40, 105}, {26, 35, 45, 110},
    };
    for (const Case& c : cases)
        for (int length = c.firstLength; length <= c.lastLength; ++length) {
            std::int32_t lowest = 1000, highest = -1;
            for (int digits = 0; digits <= length; ++digits)
                for (int lower = 0; digits + lower <= length; ++lower)
                    for (int upper = 0; digits + lower + upper <= length; ++upper) {
                        const int other = length - digits - lower - upper;
                        const std::string text = std::string(digits, '5') + std::string(lower, 'q') +
                                                 std::string(upper, 'Q') + std::string(other, '~');
                        const std::int32_t score = ScorePassword(text.data(), text.size());
                        lowest = std::min(lowest, score);
                        highest = std::max(highest, score);
                        const bool onStep = score % 5 == 0 || (score >= 27 && score <= 77 && score % 5 == 2);
                        EXPECT_TRUE(onStep) << "score " << score << " for " << text;
                    }
            EXPECT_EQ(lowest, c.lowest) << "length " << length;
            EXPECT_EQ(highest, c.highest) << "length " << length;
        }
}

TEST(ScoreTally, PiecesTallyAsTheWhole) {
    // A line may arrive in pieces of any size; every split scores as the whole.
    const std::string texts[] = {"123aBc!?" + std::string(18, 'x'), "abcdEFG", std::string("\0\x80 9", 4), "Zz"};
    for (const std::string& text : texts)
        for (std::size_t split = 0; split <= text.size(); ++split) {
            ByteTally tally;
            TallyBytes(tally, text.data(), split);
            TallyBytes(tally, text.data() + split, text.size() - split);
            EXPECT_EQ(ScoreTally(tally), ScorePassword(text.data(), text.size())) << text << " split at " << split;
        }
}

TEST(ScoreTally, CountsBeyondThirtyTwoBitsStayOnTheirStep) {
    ByteTally tally;
    tally.length = tally.digits = 5000000000u;  // a line of five billion digits
    EXPECT_EQ(ScoreTally(tally), 30 + 15);
}

}  // namespace
