// Cost of one generation (compose, then rate) against a bare loop of the
// same number of generator steps.
#include <benchmark/benchmark.h>

#include "engine/qelvo_engine.h"
#include "ratios.h"

namespace {

void ComposeAndRate(benchmark::State& state) {
    GeneratorSettings settings;
    settings.length = static_cast<std::int32_t>(state.range(0));
    settings.useOther = 1;
    FastRandom random;
    std::uint32_t tick = 0;
    for (auto _ : state) {
        Seed(random, static_cast<double>(tick++));
        const Password password = ComposePassword(settings, random);
        benchmark::DoNotOptimize(RatePassword(password.text, static_cast<std::size_t>(password.length)));
    }
}
BENCHMARK(ComposeAndRate)->Arg(8)->Arg(35);

void GeneratorStepsOnly(benchmark::State& state) {
    const auto steps = state.range(0);
    FastRandom random;
    std::uint32_t tick = 0;
    for (auto _ : state) {
        Seed(random, static_cast<double>(tick++));
        double sum = 0;
        for (std::int64_t i = 0; i < steps; ++i) sum += Draw(random);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(GeneratorStepsOnly)->Arg(8)->Arg(35);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv, {{"ComposeAndRate/8", "GeneratorStepsOnly/8"}, {"ComposeAndRate/35", "GeneratorStepsOnly/35"}});
}
