// qelvo-cli's generation against its yardstick, the plainest loop that
// prints the same number of bytes: 1,000,000 lines of the password's length
// through stdio. Both write to /dev/null, taking turns, several rounds; the
// medians and their ratio are printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "io.h"

namespace {

constexpr int rounds = 7;
constexpr unsigned long passwords = 1000000;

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

double Seconds(void (*run)(int), int length) {
    const auto start = std::chrono::steady_clock::now();
    run(length);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunQelvoCli(int length) {
    const int fd = open("/dev/null", O_WRONLY);
    DescriptorSink out(fd);
    NoInput in;
    CliEnvironment environment{in, out, out, NoFiles, NoTick, NoTime};
    const std::vector<std::string> args = {"--tick",    "0",
                                           "--count",   std::to_string(passwords),
                                           "--length",  std::to_string(length),
                                           "--classes", length == 8 ? "dlu" : "dluo"};
    RunCli(args, environment);
    close(fd);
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
