// qelvo-cli's command line, read the GNU way: long options with their value
// after '=' or as the next argument, unambiguous abbreviations of them,
// short options alone or bundled (-rl8, -l 8), operands anywhere, and "--"
// ending the options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/qelvo_engine.h"
#include "exports/export_reader.h"

enum class Mode { Generate, Rate, Find, Audit, Help, Version };

struct Options {
    Mode mode = Mode::Generate;
    GeneratorSettings settings;
    bool classesGiven = false;
    // Generation.
    bool tickGiven = false;
    std::uint32_t tick = 0;
    std::uint64_t count = 1;
    bool rating = false;
    // --find and --audit: the range of ticks searched.
    std::uint32_t firstTick = 0, lastTick = LastTick;
    // --audit.
    ExportFormat format = ExportFormat::Detect;
    std::string column;
    NameEncoding encoding = NameEncoding::Auto;
    bool json = false, all = false, showPasswords = false, verbose = false;
    // Input files of --rate, --find and --audit; "-" is standard input.
    std::vector<std::string> files;
};

// Fills options from the arguments (without the program's name). Returns
// the one-line complaint about them, or an empty text when they are good.
std::string ParseArgs(const std::vector<std::string>& args, Options& options);
