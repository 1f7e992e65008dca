#include "cli.h"

#include <istream>
#include <ostream>

#include "qelvo_engine.h"

const char* const RatingTextsUtf8[RatingTextCount] = {
    "非常弱", "弱", "一般", "强", "非常强", "安全", "非常安全", "极度安全",
};

namespace {

const char usage[] =
    "usage: qelvo-cli [--length N] [--classes SET] [--tick T] [--count K] [--rating]\n"
    "       qelvo-cli --rate\n"
    "       qelvo-cli --help\n"
    "\n"
    "Prints the passwords the Qelvo dialog makes for the tick counts T, T+1, ...\n"
    "  --length N     password length, 3 to 35 (default 8)\n"
    "  --classes SET  any of d (digits), l (lowercase), u (uppercase), o (other);\n"
    "                 default dlu; an empty SET uses all four\n"
    "  --tick T       tick count that seeds the first password, 0 to 4294967295\n"
    "                 (default: the current tick count)\n"
    "  --count K      number of passwords, 1 to 4294967296 (default 1)\n"
    "  --rating       print a TAB and the strength rating after each password\n"
    "  --rate         rate each line of standard input instead\n";

struct Options {
    GeneratorSettings settings;
    bool tickGiven = false;
    std::uint32_t tick = 0;
    std::uint64_t count = 1;
    bool rating = false;
    bool rate = false;
    bool help = false;
};

// Plain decimal digits only: no sign, no spaces, no empty text.
bool ParseNumber(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (result < low || result > high) return false;
    value = result;
    return true;
}

bool ParseClasses(const std::string& text, GeneratorSettings& settings) {
    settings.useDigits = settings.useLower = settings.useUpper = settings.useOther = 0;
    for (char c : text) {
        switch (c) {
            case 'd': settings.useDigits = 1; break;
            case 'l': settings.useLower = 1; break;
            case 'u': settings.useUpper = 1; break;
            case 'o': settings.useOther = 1; break;
            default: return false;
        }
    }
    return true;
}

// Fills options, or returns the one-line complaint about the arguments.
std::string ParseArgs(const std::vector<std::string>& args, Options& options) {
    bool generationOption = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--rate") {
            options.rate = true;
            continue;
        }
        if (arg == "--rating") {
            options.rating = true;
            generationOption = true;
            continue;
        }
        const bool takesValue = arg == "--length" || arg == "--classes" || arg == "--tick" || arg == "--count";
        if (!takesValue) return "unknown option '" + arg + "'; see qelvo-cli --help";
        if (i + 1 == args.size()) return "option " + arg + " needs a value";
        const std::string& value = args[++i];
        generationOption = true;
        std::uint64_t number = 0;
        if (arg == "--length") {
            if (!ParseNumber(value, 3, 35, number))
                return "option --length takes a whole number from 3 to 35, not '" + value + "'";
            options.settings.length = static_cast<std::int32_t>(number);
        } else if (arg == "--classes") {
            if (!ParseClasses(value, options.settings))
                return "option --classes takes letters from d, l, u and o, not '" + value + "'";
        } else if (arg == "--tick") {
            if (!ParseNumber(value, 0, 4294967295u, number))
                return "option --tick takes a whole number from 0 to 4294967295, not '" + value + "'";
            options.tick = static_cast<std::uint32_t>(number);
            options.tickGiven = true;
        } else {
            if (!ParseNumber(value, 1, 4294967296u, number))
                return "option --count takes a whole number from 1 to 4294967296, not '" + value + "'";
            options.count = number;
        }
    }
    if (options.rate && generationOption) return "option --rate takes no other option";
    return {};
}

void RateLines(std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << RatingTextsUtf8[RatingIndex(RatePassword(line))] << '\n';
    }
}

void Generate(const Options& options, std::uint32_t firstTick, std::ostream& out) {
    std::string block;
    std::uint32_t tick = firstTick;
    for (std::uint64_t n = 0; n < options.count; ++n, ++tick) {
        // The dialog seeds with the tick count taken as an unsigned number.
        Seed(fastRandom, static_cast<double>(tick));
        const std::string password = ComposePassword(options.settings);
        block += password;
        if (options.rating) {
            block += '\t';
            block += RatingTextsUtf8[RatingIndex(RatePassword(password))];
        }
        block += '\n';
        if (block.size() >= 1 << 16) {
            out << block;
            block.clear();
        }
    }
    out << block;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
           std::uint32_t (*currentTick)()) {
    Options options;
    const std::string complaint = ParseArgs(args, options);
    if (!complaint.empty()) {
        err << "qelvo-cli: " << complaint << '\n';
        return 2;
    }
    if (options.help) {
        out << usage;
        return 0;
    }
    if (options.rate)
        RateLines(in, out);
    else
        Generate(options, options.tickGiven ? options.tick : currentTick(), out);
    out.flush();
    if (!out) {
        err << "qelvo-cli: cannot write the output\n";
        return 1;
    }
    return 0;
}
