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

// The options, one row each: the parser, --help and (through --help) the
// manual are made from these rows, and tests hold the bash completion to
// them.
enum class Option {
    Length,
    Classes,
    Tick,
    Count,
    Rating,
    Rate,
    Find,
    Audit,
    Ticks,
    Format,
    Column,
    Encoding,
    Json,
    All,
    Verbose,
    ShowPasswords,
    Help,
    Version,
};

// What an option's value is completed from.
enum class OptionValues {
    None,          // no value, or one the completion cannot offer (a number, a name)
    Lengths,       // MinPasswordLength to MaxPasswordLength
    ClassLetters,  // the class letters not yet in the value
    Formats,       // the names of the table of formats
    Encodings,     // NameEncodingNames
};

struct OptionRow {
    Option option;
    const char* name;      // the long name, without "--"
    char letter;           // the short name, or 0
    const char* argument;  // the value's name in the help, or null when it takes none
    // Its text in the help, for the catalogue (N_): lines of at most
    // HelpTextWidth columns, without their indent; %s are filled by
    // OptionHelp.
    const char* help;
    OptionValues values;
    bool readsFiles;  // its mode reads the operands as files
};

struct OptionRows {
    const OptionRow* begin() const;
    const OptionRow* end() const;
};
OptionRows OptionTable();

// The options' part of --help, in the chosen language: a line for each
// option's names, its text from column HelpTextColumn + 1.
constexpr std::size_t HelpTextColumn = 23, HelpWidth = 80, HelpTextWidth = HelpWidth - HelpTextColumn;
std::string OptionsHelp();

// The names a value of an option with values Formats or Encodings takes,
// in order, each once.
std::vector<std::string> OptionValueNames(OptionValues values);

// Fills options from the arguments (without the program's name). Returns
// the one-line complaint about them, or an empty text when they are good.
std::string ParseArgs(const std::vector<std::string>& args, Options& options);
