// qelvo-cli's generation against its yardstick, the plainest loop that
// prints the same number of bytes: 1,000,000 lines of the password's length
// through stdio. Both write to /dev/null, taking turns, several rounds; the
// medians and their ratio are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

constexpr int rounds = 7;
constexpr unsigned long passwords = 1000000;

std::uint32_t NoTick() { return 0; }

double Seconds(void (*run)(int), int length) {
    const auto start = std::chrono::steady_clock::now();
    run(length);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunQelvoCli(int length) {
    std::ofstream out("/dev/null", std::ios::binary);
    std::ifstream in;
    const std::vector<std::string> args = {"--tick",    "0", "--count", std::to_string(passwords), "--length",
                                           std::to_string(length), "--classes", length == 8 ? "dlu" : "dluo"};
    RunCli(args, in, out, out, NoTick);
}

void RunPlainLoop(int length) {
    std::FILE* out = std::fopen("/dev/null", "wb");
    const std::string line = std::string(static_cast<std::size_t>(length), 'x') + "\n";
    for (unsigned long i = 0; i < passwords; ++i) std::fputs(line.c_str(), out);
    std::fclose(out);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::printf("%-28s %12s %12s %8s\n", "1,000,000 passwords", "qelvo-cli", "plain loop", "ratio");
    for (int length : {8, 35}) {
        std::vector<double> cli, plain;
        for (int round = 0; round < rounds; ++round) {
            cli.push_back(Seconds(RunQelvoCli, length));
            plain.push_back(Seconds(RunPlainLoop, length));
        }
        const double cliMedian = Median(cli), plainMedian = Median(plain);
        std::printf("length %-2d %-18s %10.1f ms %10.1f ms %8.2f\n", length, length == 8 ? "dlu" : "dluo",
                    cliMedian * 1e3, plainMedian * 1e3, cliMedian / plainMedian);
    }
}
