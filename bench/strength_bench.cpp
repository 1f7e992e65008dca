// zxcvbn's estimate of a password's strength, per password, against the
// yardstick of --find over the same passwords (the search for every tick
// and class set that makes each): what the health check adds to an audit.
// The passwords are an export's realistic mix: mostly random ones of 8 to
// 20 printable characters, some of words, names and years, some Qelvo's.
// Then the estimate's cost by length, which bounds what is estimated.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audit/strength.h"
#include "engine/qelvo_engine.h"
#include "ratios.h"
#include "search/password_search.h"
#include "synthetic_export.h"

namespace {

constexpr int Passwords = 1000;

std::vector<std::string> RealisticPasswords() {
    const char* words[] = {"dragon", "monkey", "zhangwei", "Mary", "sunshine", "Qwer", "football", "li"};
    std::mt19937 random(31);
    std::vector<std::string> passwords;
    for (int i = 0; i < Passwords; ++i) {
        if (i % 10 == 0) {
            passwords.push_back(words[random() % 8] + std::to_string(1950 + random() % 70));
        } else if (i % 100 == 1) {
            FastRandom qelvo;
            Seed(qelvo, static_cast<double>(random()));
            passwords.push_back(ComposePassword(SettingsOfClasses(AllClasses, 12), qelvo).text);
        } else {
            passwords.push_back(RandomPassword(random));
        }
    }
    return passwords;
}

void EstimateEach(benchmark::State& state) {
    const std::vector<std::string> passwords = RealisticPasswords();
    for (auto _ : state) {
        int weak = 0;
        for (const std::string& password : passwords) weak += EstimateStrength(password).weak;
        benchmark::DoNotOptimize(weak);
    }
    state.SetItemsProcessed(state.iterations() * Passwords);
}
BENCHMARK(EstimateEach)->Unit(benchmark::kMillisecond);

struct CountMatches {
    std::uint64_t& matches;
    bool operator()(std::uint32_t, unsigned) const {
        ++matches;
        return true;
    }
};

// The yardstick: --find's search of each password, over every tick.
void FindEach(benchmark::State& state) {
    const std::vector<std::string> passwords = RealisticPasswords();
    for (auto _ : state) {
        std::uint64_t matches = 0;
        for (const std::string& password : passwords)
            FindPassword(password.data(), password.size(), 0, CountMatches{matches});
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * Passwords);
}
BENCHMARK(FindEach)->Unit(benchmark::kMillisecond);

// One random password of the given length: the estimate's cost grows about
// with the square of the length, until StrengthBytes cuts it.
void EstimateOfLength(benchmark::State& state) {
    std::mt19937 random(64);
    std::string password;
    while (password.size() < static_cast<std::size_t>(state.range(0))) password += RandomPassword(random);
    password.resize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(EstimateStrength(password).bits);
}
BENCHMARK(EstimateOfLength)->Arg(16)->Arg(32)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"EstimateEach", "FindEach"}, {"EstimateOfLength/64", "EstimateOfLength/16"}});
}
