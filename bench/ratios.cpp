#include "ratios.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// The console's table, keeping each benchmark's seconds per iteration: of
// every repetition, or the median of them when only aggregates are shown.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    // In colour at a terminal, as Google Benchmark's own main shows it.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const double iterations = static_cast<double>(run.iterations);
            const Times times{run.cpu_accumulated_time / iterations, run.real_accumulated_time / iterations};
            if (run.run_type == Run::RT_Iteration)
                repetitions_[NameOf(run)].push_back(times);
            else if (run.aggregate_name == "median")
                medians_[NameOf(run)] = times;
        }
    }

    // The median seconds per iteration of a benchmark by the clock, or 0
    // when it did not run.
    double Median(const std::string& name, BenchmarkRatio::Clock clock) const {
        const bool wall = clock == BenchmarkRatio::Clock::Wall;
        const auto median = medians_.find(name);
        if (median != medians_.end()) return wall ? median->second.wall : median->second.cpu;
        const auto found = repetitions_.find(name);
        if (found == repetitions_.end()) return 0;
        std::vector<double> seconds;
        for (const Times& times : found->second) seconds.push_back(wall ? times.wall : times.cpu);
        std::sort(seconds.begin(), seconds.end());
        return seconds[seconds.size() / 2];
    }

private:
    // The function and its arguments, without the repetitions and other
    // settings Google Benchmark adds to the name.
    static std::string NameOf(const Run& run) {
        const benchmark::BenchmarkName& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    struct Times {
        double cpu, wall;
    };
    std::map<std::string, std::vector<Times>> repetitions_;
    std::map<std::string, Times> medians_;
};

}  // namespace

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchmarkRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool heading = false;
    for (const BenchmarkRatio& ratio : ratios) {
        const double time = reporter.Median(ratio.benchmark, ratio.clock),
                     yardstick = reporter.Median(ratio.yardstick, ratio.clock);
        if (time <= 0 || yardstick <= 0) continue;
        if (!heading) std::printf("\nRatio to the yardstick (median time per iteration):\n");
        heading = true;
        std::printf("  %-28s against %-24s %7.3f %s\n", ratio.benchmark.c_str(), ratio.yardstick.c_str(),
                    time / yardstick, ratio.clock == BenchmarkRatio::Clock::Wall ? "wall" : "CPU");
    }
    benchmark::Shutdown();
    return 0;
}
