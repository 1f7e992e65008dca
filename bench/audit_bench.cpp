// qelvo-cli --audit of a KeePassXC export of 100,000 entries against its
// yardstick, --find over the same passwords one a line: what reading the
// export and judging each entry cost beyond the search itself. The export's
// notes hold quotes, commas and line breaks; 1% of its passwords are Qelvo's.
// The same entries in KeePass's XML export are audited too, against the CSV.
// All read from memory and write to nowhere, taking turns, several rounds;
// the medians and their ratios are printed.
//
//   audit_bench            the timings
//   audit_bench --write DIR   writes DIR/export.csv and DIR/export.xml, to
//                          run qelvo-cli on them (for its peak memory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "io.h"
#include "qelvo_engine.h"
#include "synthetic_export.h"

namespace {

constexpr int rounds = 5;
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
    for (int i = 0; i < entries; ++i) {
        std::string password;
        if (i % 100 == 0) {
            const GeneratorSettings settings =
                SettingsOfClasses(i % 200 == 0 ? AllClasses : DigitClass | LowerClass | UpperClass, 8 + i % 13);
            FastRandom random;
            Seed(random, static_cast<double>(static_cast<std::uint32_t>(state >> 20)));
            password = ComposePassword(settings, random).text;
            state = state * 6364136223846793005u + 1;
        } else {
            password = RandomPassword(state, 10 + static_cast<std::size_t>(i % 11));
        }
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

double Seconds(const std::vector<std::string>& args, const std::string& input, std::size_t& written) {
    TextSource in(input);
    Nowhere out, err;
    CliEnvironment environment{in, out, err, NoFiles, NoTick, NoTime};
    const auto start = std::chrono::steady_clock::now();
    RunCli(args, environment);
    written = out.written;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const Workload work = MakeWorkload();
    if (argc == 3 && std::string(argv[1]) == "--write") {
        std::ofstream(std::string(argv[2]) + "/export.csv", std::ios::binary) << work.exportText;
        std::ofstream(std::string(argv[2]) + "/export.xml", std::ios::binary) << work.xmlText;
        return 0;
    }
    std::vector<double> audit, xml, find;
    std::size_t auditBytes = 0, xmlBytes = 0, findBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        audit.push_back(Seconds({"--audit", "--format", "keepassxc"}, work.exportText, auditBytes));
        xml.push_back(Seconds({"--audit", "--format", "keepass-xml"}, work.xmlText, xmlBytes));
        find.push_back(Seconds({"--find"}, work.passwordLines, findBytes));
    }
    const double auditMedian = Median(audit), xmlMedian = Median(xml), findMedian = Median(find);
    std::printf("%d entries (%.1f MB export)  --audit %.0f ms  --find %.0f ms  ratio %.2f (at most 1.2)\n", entries,
                static_cast<double>(work.exportText.size()) / 1e6, auditMedian * 1e3, findMedian * 1e3,
                auditMedian / findMedian);
    std::printf("the same as KeePass XML (%.1f MB)  --audit %.0f ms  ratio to the CSV's %.2f\n",
                static_cast<double>(work.xmlText.size()) / 1e6, xmlMedian * 1e3, xmlMedian / auditMedian);
    std::printf("report %zu bytes (XML's %zu), --find output %zu bytes\n", auditBytes, xmlBytes, findBytes);
}
