// Writes a synthetic KeePassXC export (synthetic_export.h) to a file, 1% of
// its passwords Qelvo's, for the benchmarks that run programs on a file;
// with "weak", also half of them six digits, weak whatever made them.
//
//   write_synthetic_export FILE [ENTRIES [weak]]     (100,000 entries by default)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/qelvo_engine.h"
#include "synthetic_export.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4 || (argc == 4 && std::string(argv[3]) != "weak")) {
        std::fprintf(stderr, "usage: write_synthetic_export FILE [ENTRIES [weak]]\n");
        return 2;
    }
    const std::size_t entries = argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 100000;
    const bool weak = argc == 4;
    const std::string text = SyntheticKeePassXcExport(entries, 42, [weak](std::size_t i, std::mt19937& random) {
        if (weak && i % 2 == 1) return std::to_string(100000 + random() % 900000);
        if (i % 100 != 0) return RandomPassword(random);
        const GeneratorSettings settings = SettingsOfClasses(DigitClass | LowerClass | UpperClass, 8 + i % 13);
        FastRandom qelvo;
        Seed(qelvo, static_cast<double>(random()));
        return std::string(ComposePassword(settings, qelvo).text);
    });
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
