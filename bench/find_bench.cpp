// Time to find every tick and class set that make a password, per password
// of 6 to 35 characters and for a table of 16, against the yardstick of a
// brute force that steps the generator from every tick of one class set
// (timed over 2^22 ticks; the counter full_range_s scales it to all 2^32).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/qelvo_engine.h"
#include "ratios.h"
#include "search/password_search.h"

namespace {

std::string Compose(std::uint32_t tick, unsigned mask, std::size_t length) {
    FastRandom random;
    Seed(random, static_cast<double>(tick));
    return ComposePassword(SettingsOfClasses(mask, static_cast<std::int32_t>(length)), random).text;
}

struct Sample {
    std::uint32_t tick;
    unsigned mask;
    std::size_t length;
};

// Lengths 6 to 35 and several class mixes; digits alone at length 6 is the
// worst case (eight sets hold digits, and thousands of ticks match).
const Sample Samples[16] = {
    {2147483648u, DigitClass, 6},
    {1000u, DigitClass, 6},
    {3141592653u, LowerClass, 6},
    {2718281828u, DigitClass | LowerClass | UpperClass, 6},
    {86400000u, OtherClass, 7},
    {604800000u, AllClasses, 8},
    {1234567u, DigitClass, 8},
    {4000000000u, DigitClass | LowerClass, 10},
    {17u, LowerClass | UpperClass, 12},
    {999999999u, AllClasses, 12},
    {3000000000u, DigitClass, 16},
    {42u, OtherClass, 16},
    {2000000000u, DigitClass | LowerClass | UpperClass, 20},
    {123456789u, UpperClass | OtherClass, 25},
    {LastTick, DigitClass | LowerClass | UpperClass, 35},
    {0u, AllClasses, 35},
};

// A visitor that counts the matches.
struct CountMatches {
    std::uint64_t& matches;
    bool operator()(std::uint32_t, unsigned) const {
        ++matches;
        return true;
    }
};

void FindOne(benchmark::State& state) {
    const Sample& sample = Samples[state.range(0)];
    const std::string password = Compose(sample.tick, sample.mask, sample.length);
    std::uint64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        benchmark::DoNotOptimize(FindPassword(password.data(), password.size(), 0, CountMatches{matches}));
    }
    state.SetLabel(password);
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(FindOne)->DenseRange(0, 15)->Unit(benchmark::kMicrosecond);

// The whole table in one go: the figure the 0.16 s target is about.
void FindSixteen(benchmark::State& state) {
    std::string passwords[16];
    for (int i = 0; i < 16; ++i) passwords[i] = Compose(Samples[i].tick, Samples[i].mask, Samples[i].length);
    for (auto _ : state) {
        std::uint64_t matches = 0;
        for (const std::string& password : passwords)
            FindPassword(password.data(), password.size(), 0, CountMatches{matches});
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(FindSixteen)->Unit(benchmark::kMillisecond);

// The yardstick: every tick of a range, stepped and compared with the first
// sample (six digits, digits only) until the first character that differs.
void BruteForceOneSet(benchmark::State& state) {
    constexpr std::uint32_t Ticks = 1u << 22;
    const Sample& sample = Samples[0];
    const CharacterSet set = SelectCharacters(sample.mask);
    const std::string password = Compose(sample.tick, sample.mask, sample.length);
    std::uint32_t first = 0;
    for (auto _ : state) {
        std::uint64_t matches = 0;
        for (std::uint32_t tick = first; tick != first + Ticks; ++tick) {
            FastRandom random;
            random.state = tick;
            std::size_t i = 0;
            for (; i < password.size(); ++i) {
                Draw(random);
                if (set.chars[PositionOfState(random.state, set.size) - 1] != password[i]) break;
            }
            matches += i == password.size();
        }
        benchmark::DoNotOptimize(matches);
        first += Ticks;
    }
    state.counters["full_range_s"] =
        benchmark::Counter(static_cast<double>(Ticks) / static_cast<double>(NumberOfTicks),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BruteForceOneSet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"FindSixteen", "BruteForceOneSet"}, {"FindOne/0", "BruteForceOneSet"}});
}
