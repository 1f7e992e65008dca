#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/qelvo_engine.h"

namespace {

struct SequenceCase {
    double seed;
    std::uint32_t states[3];
};

const SequenceCase sequences[] = {
    {0.0, {1013904223u, 1196435762u, 3519870697u}},
    {1000.0, {2678429223u, 4219084122u, 2266909937u}},
    {4294967295.0, {1012239698u, 806866057u, 579071060u}},
};

TEST(FastRandom, SeedThenDrawFollowsTheGenerator) {
    for (const SequenceCase& c : sequences) {
        FastRandom random;
        Seed(random, c.seed);
        for (std::uint32_t expected : c.states) {
            const double r = Draw(random);
            EXPECT_EQ(random.state, expected) << "seed " << c.seed;
            EXPECT_EQ(r, std::ldexp(static_cast<double>(expected), -32)) << "seed " << c.seed;
        }
    }
}

TEST(FastRandom, DrawsAreExactBinaryFractions) {
    FastRandom random;
    Seed(random, 0.0);
    EXPECT_EQ(Draw(random), 0.23606797284446656703948974609375);
    EXPECT_EQ(Draw(random), 0.2785669085569679737091064453125);
    EXPECT_EQ(Draw(random), 0.81953375996090471744537353515625);
}

TEST(FastRandom, LargestDrawStaysBelowOne) {
    FastRandom random;
    Seed(random, 653637408.0);  // the seed whose next state is 2^32 - 1
    const double r = Draw(random);
    EXPECT_EQ(random.state, 4294967295u);
    EXPECT_EQ(r, 0.99999999976716935634613037109375);
    EXPECT_LT(r, 1.0);
}

struct SeedCase {
    double seed;
    std::uint32_t state;
};

TEST(FastRandom, SeedTruncatesTowardZeroModulo2To32) {
    const double twoTo63 = 9223372036854775808.0;
    const SeedCase cases[] = {
        {0.0, 0u},
        {4294967295.0, 4294967295u},
        {4294967296.0, 0u},
        {4294967297.9, 1u},
        {12345.999, 12345u},
        {0.999999, 0u},
        {2.5, 2u},
        {3.5, 3u},
        {twoTo63 - 1024.0, 4294966272u},  // largest double below 2^63
        {twoTo63, 0u},
        {twoTo63 * 2.0, 0u},
        {1e300, 0u},
        {std::numeric_limits<double>::infinity(), 0u},
        {std::numeric_limits<double>::quiet_NaN(), 0u},
        {-std::numeric_limits<double>::infinity(), 0u},
    };
    for (const SeedCase& c : cases) {
        FastRandom random;
        random.state = 0xDEADBEEFu;
        Seed(random, c.seed);
        EXPECT_EQ(random.state, c.state) << "seed " << c.seed;
    }
}

TEST(FastRandom, SeedingTwiceRepeatsTheDraws) {
    FastRandom random;
    Seed(random, 77777.0);
    const double first[3] = {Draw(random), Draw(random), Draw(random)};
    Seed(random, 77777.0);
    for (double r : first) EXPECT_EQ(Draw(random), r);
}

}  // namespace
