// Reading a synthetic 100,000-entry KeePassXC export (notes with quotes and
// line breaks), and a Bitwarden JSON export of as many items (each with a
// former password), fed in 64 KiB pieces as a file is read, against the
// yardstick of splitting the same bytes into lines as --find does. Bytes per
// second are reported for each; the ratio of their times is the figure. The
// same entries as KeePass XML are read too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "exports/csv/csv_reader.h"
#include "exports/export_reader.h"
#include "exports/line_reader.h"
#include "ratios.h"
#include "synthetic_export.h"

namespace {

constexpr std::size_t Entries = 100000;
constexpr std::size_t PieceSize = 64 * 1024;

const std::string& Export() {
    static const std::string text = SyntheticKeePassXcExport(
        Entries, 2024, [](std::size_t, std::mt19937& random) { return RandomPassword(random); });
    return text;
}

// The same entries as Export's, in KeePass's XML export.
const std::string& XmlExport() {
    static const std::string text =
        SyntheticKeePassXml(Entries, 2024, [](std::size_t, std::mt19937& random) { return RandomPassword(random); });
    return text;
}

const std::string& JsonExport() {
    static const std::string text = [] {
        std::mt19937 random(2024);
        std::string json = BitwardenJsonStart();
        for (std::size_t i = 0; i < Entries; ++i) {
            const std::string password = RandomPassword(random);
            AppendBitwardenItem(json, i, password, {RandomPassword(random)});
        }
        return json + BitwardenJsonEnd();
    }();
    return text;
}

template <typename Feed>
void InPieces(const std::string& text, Feed feed) {
    for (std::size_t offset = 0; offset < text.size(); offset += PieceSize)
        feed(text.data() + offset, std::min(PieceSize, text.size() - offset));
}

class CountingSink final : public ExportSink {
public:
    std::uint64_t entries = 0, bytes = 0, malformed = 0;
    void Entry(const ExportEntry& entry) override {
        ++entries;
        bytes += entry.password.size() + entry.entry.size() + entry.username.size();
    }
    void Malformed(const Reason&) override { ++malformed; }
    void NotLogin(std::uint64_t) override {}
    void Refused(const Reason&) override { ++malformed; }
};

// The text in pieces, as a file is read.
class PiecesSource final : public InputSource {
public:
    explicit PiecesSource(const std::string& text) : text_(text) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        const std::size_t count = std::min({size, PieceSize, text_.size() - offset_});
        std::memcpy(buffer, text_.data() + offset_, count);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    const std::string& text_;
    std::size_t offset_ = 0;
};

// The export reader as the audit uses it: detection, the format's reader, entries.
void ReadExportWhole(benchmark::State& state, const std::string& (*exportText)(), std::uint64_t entries) {
    const std::string& text = exportText();
    CountingSink sink;
    for (auto _ : state) {
        sink = CountingSink();
        ExportReader reader(ExportFormat::Detect, "", sink);
        PiecesSource source(text);
        std::string error;
        reader.Read(source, error);
        benchmark::DoNotOptimize(sink.bytes);
    }
    if (sink.entries != entries || sink.malformed != 0) state.SkipWithError("wrong entries");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK_CAPTURE(ReadExportWhole, keepassxc, Export, Entries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadExportWhole, bitwarden_json, JsonExport, 2 * Entries)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadExportWhole, keepass_xml, XmlExport, Entries)->Unit(benchmark::kMillisecond);

// The CSV reader alone, every field kept.
void ReadCsvAllFields(benchmark::State& state) {
    class Counting final : public CsvRecordSink {
    public:
        std::uint64_t records = 0, bytes = 0;
        void Record(const CsvRecord& record) override {
            ++records;
            for (std::size_t i = 0; i < record.FieldCount(); ++i) bytes += record.Field(i).size();
        }
        void Malformed(const Reason&) override {}
    };
    const std::string& text = Export();
    for (auto _ : state) {
        Counting sink;
        CsvReader reader(sink);
        InPieces(text, [&reader](const char* bytes, std::size_t count) { reader.Feed(bytes, count); });
        reader.Finish();
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadCsvAllFields)->Unit(benchmark::kMillisecond);

// The yardstick: the same bytes split into lines by LineReader, each line's
// length summed.
void SplitLines(benchmark::State& state, const std::string& (*exportText)()) {
    struct Lengths {
        std::uint64_t lines = 0, bytes = 0;
        bool Add(const char*, std::size_t count) {
            bytes += count;
            return true;
        }
        bool End() {
            ++lines;
            return true;
        }
    };
    const std::string& text = exportText();
    for (auto _ : state) {
        Lengths sink;
        LineReader reader;
        InPieces(text, [&](const char* bytes, std::size_t count) { reader.Feed(bytes, count, sink); });
        reader.Finish(sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(SplitLines, keepassxc, Export)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SplitLines, bitwarden_json, JsonExport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"ReadExportWhole/keepassxc", "SplitLines/keepassxc"},
                                    {"ReadExportWhole/bitwarden_json", "SplitLines/bitwarden_json"},
                                    {"ReadCsvAllFields", "SplitLines/keepassxc"},
                                    {"ReadExportWhole/keepass_xml", "ReadExportWhole/keepassxc"}});
}
