// qelvo-cli --audit of a KeePassXC export of 100,000 entries against its
// yardstick, --find over the same passwords one a line: what reading the
// export, judging each entry, estimating its strength and comparing it with
// the others cost beyond the search itself. The export's notes hold quotes,
// commas and line breaks; its passwords are a realistic mix: 1% Qelvo's, a
// tenth a word or name and a year, one in twenty that of an entry before,
// the rest random. The same entries in KeePass's XML export are audited too,
// against the CSV. All read from memory and write to nowhere. The audit
// estimates strength on a second thread beside the search: its ratio is
// given by the wall clock (the goal) and by the process's CPU time.
//
//   audit_bench [benchmark options]   the timings
//   audit_bench --write DIR           writes DIR/export.csv and DIR/export.xml,
//                                     to run qelvo-cli on them (for its peak
//                                     memory)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "engine/qelvo_engine.h"
#include "io/io.h"
#include "ratios.h"
#include "synthetic_export.h"

namespace {

constexpr int entries = 100000;

class TextSource : public ByteSource {
public:
    explicit TextSource(const std::string& text) : text_(text) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        const std::size_t n = std::min(size, text_.size() - next_);
        std::copy_n(text_.data() + next_, n, buffer);
        next_ += n;
        return static_cast<long>(n);
    }
    bool Ready() override { return true; }

private:
    const std::string& text_;
    std::size_t next_ = 0;
};

class Nowhere : public ByteSink {
public:
    bool Write(const char*, std::size_t size, std::string&) override {
        written += size;
        return true;
    }
    std::size_t written = 0;
};

std::unique_ptr<ByteSource> NoFiles(const std::string&, std::string& error) {
    error = "no files here";
    return nullptr;
}
std::uint32_t NoTick() { return 0; }
double NoTime() { return 0; }

// A random text of printable characters other than the quote, from a
// generator of its own (not Qelvo's).
std::string RandomPassword(std::uint64_t& state, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const char c = static_cast<char>(0x21 + (state >> 33) % 94);
        if (c != '"') text += c;
    }
    return text;
}

struct Workload {
    std::string exportText, xmlText, passwordLines;
};

Workload MakeWorkload() {
    Workload work;
    work.exportText =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last "
        "Modified\",\"Created\"\n";
    std::uint64_t state = 42;
    std::vector<std::string> groups(37);
    std::vector<std::string> passwords;
    const char* words[] = {"dragon", "monkey", "zhangwei", "Mary", "sunshine", "Qwer", "football", "li"};
    for (int i = 0; i < entries; ++i) {
        std::string password;
        if (i % 10 == 5) {
            state = state * 6364136223846793005u + 1;
            password = words[(state >> 40) % 8] + std::to_string(1950 + (state >> 20) % 70);
        } else if (i % 20 == 3) {
            password = passwords[static_cast<std::size_t>(i) - 3];
        } else if (i % 100 == 0) {
            const GeneratorSettings settings =
                SettingsOfClasses(i % 200 == 0 ? AllClasses : DigitClass | LowerClass | UpperClass, 8 + i % 13);
            FastRandom random;
            Seed(random, static_cast<double>(static_cast<std::uint32_t>(state >> 20)));
            password = ComposePassword(settings, random).text;
            state = state * 6364136223846793005u + 1;
        } else {
            password = RandomPassword(state, 10 + static_cast<std::size_t>(i % 11));
        }
        passwords.push_back(password);
        work.passwordLines += password + "\n";
        std::string quoted;  // a Qelvo password may hold a quote, which CSV doubles
        for (char c : password) quoted += c == '"' ? "\"\"" : std::string(1, c);
        work.exportText += "\"Root/Group " + std::to_string(i % 37) + "\",\"Entry " + std::to_string(i) + "\",\"user" +
                           std::to_string(i) + "@example.com\",\"" + quoted +
                           "\",\"https://example.com/login\",\"Notes with \"\"quotes\"\", commas, and\nline breaks\n" +
                           "on several lines\",\"\",\"0\",\"2026-12-01T10:00:00Z\",\"2026-12-01T10:00:00Z\"\n";
        groups[i % 37] += KeePassXmlEntry("Entry " + std::to_string(i), "user" + std::to_string(i) + "@example.com",
                                          password, "https://example.com/login",
                                          "Notes with \"quotes\", commas, and\nline breaks\non several lines", 1);
    }
    work.xmlText = KeePassXmlExport(groups);
    return work;
}

const Workload& Work() {
    static const Workload work = MakeWorkload();
    return work;
}

// qelvo-cli run on the input, as the benchmark's iterations; the size of
// its input and output as counters.
void RunOn(benchmark::State& state, const std::vector<std::string>& args, const std::string& input) {
    std::size_t written = 0;
    for (auto _ : state) {
        TextSource in(input);
        Nowhere out, err;
        CliEnvironment environment{in, out, err, NoFiles, NoTick, NoTime};
        RunCli(args, environment);
        written = out.written;
    }
    state.counters["input_MB"] = static_cast<double>(input.size()) / 1e6;
    state.counters["output_bytes"] = static_cast<double>(written);
    state.SetItemsProcessed(state.iterations() * entries);
}

void AuditKeePassXcCsv(benchmark::State& state) {
    RunOn(state, {"--audit", "--format", "keepassxc"}, Work().exportText);
}
void AuditKeePassXml(benchmark::State& state) { RunOn(state, {"--audit", "--format", "keepass-xml"}, Work().xmlText); }
// The yardstick: the search alone over the same passwords.
void FindSamePasswords(benchmark::State& state) { RunOn(state, {"--find"}, Work().passwordLines); }

// Each takes a second or more: a few repetitions, their median; the wall
// clock and the CPU time of every thread of the process.
BENCHMARK(AuditKeePassXcCsv)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(AuditKeePassXml)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(FindSamePasswords)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write") {
        std::ofstream(std::string(argv[2]) + "/export.csv", std::ios::binary) << Work().exportText;
        std::ofstream(std::string(argv[2]) + "/export.xml", std::ios::binary) << Work().xmlText;
        return 0;
    }
    using Clock = BenchmarkRatio::Clock;
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"AuditKeePassXcCsv", "FindSamePasswords", Clock::Wall},
                                    {"AuditKeePassXcCsv", "FindSamePasswords", Clock::Cpu},
                                    {"AuditKeePassXml", "AuditKeePassXcCsv", Clock::Wall}});
}
