#include "cli.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

#include "password_search.h"
#include "qelvo_engine.h"

const char* const RatingTextsUtf8[RatingTextCount] = {
    "非常弱", "弱", "一般", "强", "非常强", "安全", "非常安全", "极度安全",
};

namespace {

const char version[] = "qelvo-cli " QELVO_VERSION "\n";

const char usage[] =
    "Usage: qelvo-cli [--length N] [--classes SET] [--tick T] [--count K] [--rating]\n"
    "  or:  qelvo-cli --rate\n"
    "  or:  qelvo-cli --find [--classes SET]\n"
    "  or:  qelvo-cli --help | --version\n"
    "\n"
    "Prints the passwords the Qelvo dialog makes for the tick counts T, T+1, ...\n"
    "  --length N     password length, 3 to 35 (default 8)\n"
    "  --classes SET  any of d (digits), l (lowercase), u (uppercase), o (other);\n"
    "                 default dlu; an empty SET uses all four\n"
    "  --tick T       tick count that seeds the first password, 0 to 4294967295\n"
    "                 (default: the current tick count)\n"
    "  --count K      number of passwords, 1 to 4294967296 (default 1)\n"
    "  --rating       print a TAB and the strength rating after each password\n"
    "  --rate         rate each line of standard input instead\n"
    "  --find         for each line of standard input, print TICK<TAB>SET<TAB>line\n"
    "                 for every tick count (0 to 4294967295) and class set that make\n"
    "                 it, SET as letters in the order dluo; with --classes, search\n"
    "                 that set only. No class ticked makes the same set as all\n"
    "                 four, printed once, as dluo. Exit status 0 when a line\n"
    "                 matched, 1 when none did, 2 on bad usage\n"
    "  --help         print this help\n"
    "  --version      print the version\n";
static_assert(MinPasswordLength == 3 && MaxPasswordLength == 35, "the usage text names the length limits");

struct Options {
    GeneratorSettings settings;
    bool tickGiven = false;
    std::uint32_t tick = 0;
    std::uint64_t count = 1;
    bool rating = false;
    bool rate = false;
    bool find = false;
    bool classesGiven = false;
    bool help = false;
    bool version = false;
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
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--rate") {
            options.rate = true;
            continue;
        }
        if (arg == "--find") {
            options.find = true;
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
        if (arg != "--classes") generationOption = true;
        std::uint64_t number = 0;
        if (arg == "--length") {
            if (!ParseNumber(value, MinPasswordLength, MaxPasswordLength, number))
                return "option --length takes a whole number from " + std::to_string(MinPasswordLength) + " to " +
                       std::to_string(MaxPasswordLength) + ", not '" + value + "'";
            options.settings.length = static_cast<std::int32_t>(number);
        } else if (arg == "--classes") {
            if (!ParseClasses(value, options.settings))
                return "option --classes takes letters from d, l, u and o, not '" + value + "'";
            options.classesGiven = true;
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
    if (options.find && (generationOption || options.rate)) return "option --find takes no other option than --classes";
    if (options.rate && (generationOption || options.classesGiven)) return "option --rate takes no other option";
    return {};
}

// Output gathered in one fixed buffer and written a buffer at a time.
class Output {
public:
    explicit Output(std::ostream& out) : out_(out) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { Flush(); }

    // Room for n more bytes; false once the stream has failed.
    bool Reserve(std::size_t n) {
        if (size_ + n > sizeof buffer_) Flush();
        return static_cast<bool>(out_);
    }
    void Put(const char* bytes, std::size_t n) {
        std::memcpy(buffer_ + size_, bytes, n);
        size_ += n;
    }
    void Put(char byte) { buffer_[size_++] = byte; }
    // The place of n more bytes, to be written there.
    char* Append(std::size_t n) {
        char* place = buffer_ + size_;
        size_ += n;
        return place;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void Flush() {
        if (size_ != 0) out_.write(buffer_, static_cast<std::streamsize>(size_));
        size_ = 0;
    }

private:
    std::ostream& out_;
    std::size_t size_ = 0;
    char buffer_[1 << 16];
};

constexpr std::size_t longestLine = MaxPasswordLength + 1 + 16;  // password, TAB, rating, line end

void Generate(const Options& options, std::uint32_t firstTick, Output& output) {
    // One character set and one composer for the whole run.
    const TickComposer composer = MakeTickComposer(SelectCharacters(options.settings), options.settings.length);
    const auto length = static_cast<std::size_t>(composer.length);
    std::uint32_t tick = firstTick;
    for (std::uint64_t n = 0; n < options.count; ++n, ++tick) {
        if (!output.Reserve(longestLine)) return;
        char* const password = output.Append(length);
        ComposeForTick(composer, tick, password);
        if (options.rating) {
            output.Put('\t');
            output.Put(RatingTextsUtf8[RatingLevel(ScorePassword(password, length))]);
        }
        output.Put('\n');
    }
}

// Reads what the stream has ready, at least one byte unless it is at its
// end (0), so that a line typed at a terminal is answered at once.
std::size_t ReadReady(std::streambuf& input, char* buffer, std::size_t size) {
    if (input.sgetc() == std::char_traits<char>::eof()) return 0;
    std::streamsize ready = input.in_avail();
    if (ready < 1) ready = 1;
    if (static_cast<std::size_t>(ready) > size) ready = static_cast<std::streamsize>(size);
    return static_cast<std::size_t>(input.sgetn(buffer, ready));
}

// Splits the input into lines in constant memory: hands each line's bytes to
// line.Add, piece by piece as they arrive, then calls line.End. A line ends
// at "\n" or "\r\n"; a '\r' at the very end of the input is dropped too. The
// output is flushed whenever the input has no more bytes ready.
template <typename Line>
void ScanLines(std::istream& in, Line& line, Output& output) {
    std::streambuf& input = *in.rdbuf();
    char buffer[1 << 16];
    bool returnHeld = false;  // a '\r' that a following '\n' makes a line end
    bool inLine = false;
    for (std::size_t count; (count = ReadReady(input, buffer, sizeof buffer)) != 0;) {
        const char* piece = buffer;
        const char* const end = buffer + count;
        while (piece != end) {
            const auto* newline = static_cast<const char*>(std::memchr(piece, '\n', static_cast<std::size_t>(end - piece)));
            const char* const stop = newline ? newline : end;
            if (stop != piece) {
                if (returnHeld) line.Add("\r", 1);
                std::size_t n = static_cast<std::size_t>(stop - piece);
                returnHeld = piece[n - 1] == '\r';
                line.Add(piece, n - (returnHeld ? 1 : 0));
                inLine = true;
            }
            if (!newline) break;
            if (!line.End(output)) return;
            returnHeld = inLine = false;
            piece = newline + 1;
        }
        if (input.in_avail() <= 0) output.Flush();
    }
    if (inLine) line.End(output);
}

// --rate: only the counts of a line are kept, whatever its length.
struct RatedLine {
    ByteTally tally;
    void Add(const char* bytes, std::size_t n) { TallyBytes(tally, bytes, n); }
    bool End(Output& output) {
        if (!output.Reserve(longestLine)) return false;
        output.Put(RatingTextsUtf8[RatingLevel(ScoreTally(tally))]);
        output.Put('\n');
        tally = ByteTally();
        return true;
    }
};

// --find: a line longer than any password is only counted, not kept.
struct FoundLine {
    unsigned onlyClasses;  // 0 for every set
    char text[MaxPasswordLength + 1];
    std::uint64_t length = 0;
    bool matched = false;
    Output* output = nullptr;

    void Add(const char* bytes, std::size_t n) {
        if (length < sizeof text) std::memcpy(text + length, bytes, std::min<std::uint64_t>(n, sizeof text - length));
        length += n;
    }
    bool End(Output& out) {
        output = &out;
        if (length <= static_cast<std::uint64_t>(MaxPasswordLength) &&
            FindPassword(text, static_cast<std::size_t>(length), onlyClasses, Print, this) != 0)
            matched = true;
        length = 0;
        return out.Reserve(0);
    }
    // TICK<TAB>SET<TAB>password
    static void Print(std::uint32_t tick, unsigned classMask, void* context) {
        auto& line = *static_cast<FoundLine*>(context);
        Output& out = *line.output;
        if (!out.Reserve(10 + 1 + 4 + 1 + MaxPasswordLength + 1)) return;
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + tick % 10);
            tick /= 10;
        } while (tick != 0);
        while (count > 0) out.Put(digits[--count]);
        out.Put('\t');
        for (unsigned bit = 0; bit < 4; ++bit)
            if (classMask & (1u << bit)) out.Put("dluo"[bit]);
        out.Put('\t');
        out.Put(line.text, static_cast<std::size_t>(line.length));
        out.Put('\n');
    }
};

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
           std::uint32_t (*currentTick)()) {
    Options options;
    const std::string complaint = ParseArgs(args, options);
    if (!complaint.empty()) {
        err << "qelvo-cli: " << complaint << '\n';
        return 2;
    }
    if (options.help || options.version) {
        out << (options.help ? usage : version);
        return 0;
    }
    bool found = false;
    {
        Output output(out);
        if (options.find) {
            FoundLine line;
            line.onlyClasses = options.classesGiven ? ClassMaskOf(options.settings) : 0;
            ScanLines(in, line, output);
            found = line.matched;
        } else if (options.rate) {
            RatedLine line;
            ScanLines(in, line, output);
        } else {
            Generate(options, options.tickGiven ? options.tick : currentTick(), output);
        }
    }
    out.flush();
    if (!out) {
        err << "qelvo-cli: cannot write the output\n";
        return options.find ? 2 : 1;  // --find keeps 1 for "no line matched", as grep does
    }
    if (options.find) return found ? 0 : 1;
    return 0;
}
