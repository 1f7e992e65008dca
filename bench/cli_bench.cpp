// qelvo-cli's generation against its yardstick, the plainest loop that
// prints the same number of bytes: 1,000,000 lines of the password's length
// through stdio. Both write to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "io/io.h"
#include "ratios.h"

namespace {

constexpr unsigned long Passwords = 1000000;

std::uint32_t NoTick() { return 0; }
double NoTime() { return 0; }

// What the program writes to: a file descriptor, written with write(2).
class DescriptorSink : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    bool Write(const char* bytes, std::size_t size, std::string&) override {
        return ::write(fd_, bytes, size) == static_cast<ssize_t>(size);
    }

private:
    int fd_;
};

class NoInput : public ByteSource {
public:
    long Read(char*, std::size_t, std::string&) override { return 0; }
    bool Ready() override { return true; }
};

std::unique_ptr<ByteSource> NoFiles(const std::string&, std::string& error) {
    error = "no files here";
    return nullptr;
}

// The classes of each length: digits and letters at 8, all four at 35.
const char* ClassesOf(std::int64_t length) { return length == 8 ? "dlu" : "dluo"; }

void QelvoCliGenerates(benchmark::State& state) {
    const std::int64_t length = state.range(0);
    const std::vector<std::string> args = {
        "--tick",         "0", "--count", std::to_string(Passwords), "--length", std::to_string(length), "--classes",
        ClassesOf(length)};
    const int fd = open("/dev/null", O_WRONLY);
    DescriptorSink out(fd);
    for (auto _ : state) {
        NoInput in;
        CliEnvironment environment{in, out, out, NoFiles, NoTick, NoTime};
        if (RunCli(args, environment) != 0) state.SkipWithError("qelvo-cli failed");
    }
    close(fd);
    state.SetLabel(ClassesOf(length));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Passwords));
}
BENCHMARK(QelvoCliGenerates)->Arg(8)->Arg(35)->Unit(benchmark::kMillisecond);

// The yardstick: as many lines of as many bytes, through stdio.
void PlainLoopPrints(benchmark::State& state) {
    const std::string line = std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\n";
    std::FILE* out = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        for (unsigned long i = 0; i < Passwords; ++i) std::fputs(line.c_str(), out);
        std::fflush(out);
    }
    std::fclose(out);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Passwords));
}
BENCHMARK(PlainLoopPrints)->Arg(8)->Arg(35)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv, {{"QelvoCliGenerates/8", "PlainLoopPrints/8"}, {"QelvoCliGenerates/35", "PlainLoopPrints/35"}});
}
