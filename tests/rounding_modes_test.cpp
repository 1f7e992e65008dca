// The engine's results must not depend on the floating-point rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/qelvo_engine.h"

namespace {

// Everything the engine computes from a seed, gathered into one record.
struct Vectors {
    std::vector<std::uint32_t> states;
    std::vector<double> draws;
    std::vector<std::int32_t> positions;
    std::vector<std::string> passwords;
    std::vector<std::string> ratings;
    bool operator==(const Vectors& o) const {
        return states == o.states && draws == o.draws && positions == o.positions && passwords == o.passwords &&
               ratings == o.ratings;
    }
};

Vectors Compute() {
    // volatile keeps the compiler from folding the seeds at build time.
    static volatile double seeds[] = {0.0, 1000.0, 4294967295.0, 4294967297.9, 12345.999, 2.5, 3.5, 653637408.0};
    Vectors v;
    for (double seed : seeds) {
        FastRandom random;
        Seed(random, seed);
        v.states.push_back(random.state);
        for (int i = 0; i < 8; ++i) {
            const double r = Draw(random);
            v.draws.push_back(r);
            for (std::int32_t n : {10, 26, 33, 36, 43, 52, 59, 62, 69, 85, 95})
                v.positions.push_back(PickPosition(r, n));
        }
        for (unsigned mask = 0; mask <= AllClasses; ++mask) {
            const GeneratorSettings settings = SettingsOfClasses(mask, MaxPasswordLength);
            Seed(random, seed);
            const Password password = ComposePassword(settings, random);
            v.passwords.push_back(password.text);
            v.ratings.push_back(RatePassword(password.text, static_cast<std::size_t>(password.length)));
        }
    }
    return v;
}

TEST(RoundingModes, EngineResultsDoNotChange) {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const Vectors nearest = Compute();
    EXPECT_EQ(nearest.states[1], 1000u);
    EXPECT_EQ(nearest.passwords[1 * 16 + 7].substr(0, 8), "CYwGQknM");  // seed 1000, digits and letters
    const struct {
        int mode;
        const char* name;
    } modes[] = {
        {FE_DOWNWARD, "downward"}, {FE_UPWARD, "upward"}, {FE_TOWARDZERO, "toward zero"}, {FE_TONEAREST, "nearest"}};
    for (const auto& m : modes) {
        ASSERT_EQ(std::fesetround(m.mode), 0);
        const Vectors v = Compute();
        std::fesetround(FE_TONEAREST);
        EXPECT_TRUE(v == nearest) << "rounding " << m.name;
    }
}

}  // namespace

namespace {

// The mode the program runs in rounds a half to the even neighbour.
TEST(RoundingModes, WorkingModeRoundsHalfToEven) {
    static volatile double halves[] = {0.5, 1.5, 2.5, 3.5, -2.5};
    const long expected[] = {0, 2, 2, 4, -2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::lrint(halves[i]), expected[i]) << halves[i];
}

}  // namespace
