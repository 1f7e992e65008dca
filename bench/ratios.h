// The benchmarks' own main: Google Benchmark's table, then each benchmark's
// time as a ratio to its yardstick's, measured in the same run so that the
// machine's speed cancels out. The time is the CPU time Google Benchmark
// measures (the benchmark's thread's, or the process's where the benchmark
// asks for it), which other programs running beside it disturb less than
// the wall clock; or, for a pair that asks for it, the wall clock: the time
// of work spread over several threads. The ratios are figures to read, not
// verdicts: nothing here passes or fails.
#pragma once

#include <string>
#include <vector>

// A benchmark and its yardstick, by their names and arguments as Google
// Benchmark prints them, without its settings (e.g. "ComposeAndRate/8", not
// ".../repeats:5").
struct BenchmarkRatio {
    std::string benchmark, yardstick;
    enum class Clock { Cpu, Wall } clock = Clock::Cpu;
};

// Runs the benchmarks the command line selects (Google Benchmark's options)
// and prints the ratio of each pair's median times per iteration, by its
// clock, for the pairs whose two benchmarks both ran.
int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchmarkRatio>& ratios);
