#include "cli.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audit.h"
#include "line_reader.h"
#include "options.h"
#include "output.h"
#include "password_search.h"
#include "qelvo_engine.h"
#include "session.h"

const char* const RatingTextsUtf8[RatingTextCount] = {
    "非常弱", "弱", "一般", "强", "非常强", "安全", "非常安全", "极度安全",
};

namespace {

const char version[] = "qelvo-cli " QELVO_VERSION "\n";

// Also the source of the manual page (help2man): "Usage:" and "or:" lines
// make its synopsis, the "Options:" heading its OPTIONS section.
const char usage[] =
    "Usage: qelvo-cli [-l N] [-c SET] [-t T] [-n K] [-r]\n"
    "  or:  qelvo-cli --rate [FILE]...\n"
    "  or:  qelvo-cli --find [-c SET] [--ticks FROM-TO] [FILE]...\n"
    "  or:  qelvo-cli --audit [--format NAME] [--column NAME] [--json] [--all] [--show-passwords] [FILE]...\n"
    "  or:  qelvo-cli --help | --version\n"
    "Print the passwords the Qelvo dialog makes for the tick counts T, T+1, ...;\n"
    "rate texts as the dialog does; find the tick counts that make a password;\n"
    "audit a password manager's export for the passwords Qelvo made.\n"
    "\n"
    "Options:\n"
    "  -l, --length=N       password length, 3 to 35 (default 8)\n"
    "  -c, --classes=SET    any of d (digits), l (lowercase), u (uppercase), o (other);\n"
    "                       default dlu; an empty SET uses all four\n"
    "  -t, --tick=T         tick count that seeds the first password, 0 to 4294967295\n"
    "                       (default: the current tick count)\n"
    "  -n, --count=K        number of passwords, 1 to 4294967296 (default 1)\n"
    "  -r, --rating         print a TAB and the strength rating after each password\n"
    "      --rate           rate each line of the input instead\n"
    "      --find           for each line of the input, print TICK<TAB>SET<TAB>line for\n"
    "                       every tick count and class set that make it, SET as letters\n"
    "                       in the order dluo; with --classes, search that set only.\n"
    "                       No class ticked makes the same set as all four, printed\n"
    "                       once, as dluo\n"
    "      --audit          read password managers' exports (CSV or JSON, or one\n"
    "                       password a line) and report each entry Qelvo made, or may\n"
    "                       have made, with its tick and classes; no password is shown\n"
    "      --format=NAME    the export's format, instead of telling it by its header:\n"
    "                       keepassxc, keepass, bitwarden, chrome, firefox, 1password,\n"
    "                       lastpass, apple or lines\n"
    "      --column=NAME    audit the CSV column NAME (any CSV with a header)\n"
    "      --json           report in JSON Lines, an object per entry, then a summary\n"
    "      --all            report every entry, also those Qelvo did not make\n"
    "      --show-passwords\n"
    "                       put each entry's password in the report\n"
    "      --ticks=FROM-TO  with --find or --audit, search only the tick counts FROM\n"
    "                       to TO\n"
    "  -h, --help           print this help\n"
    "  -V, --version        print the version\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. A line ends at LF or\n"
    "CR LF; a UTF-8 byte-order mark at the start of an input is skipped.\n"
    "\n"
    "An audited password is made by Qelvo when a tick makes it and E, the number\n"
    "of ticks expected to make it by chance, is below 0.001; possible, and weak\n"
    "whatever made it, when a tick makes it but E is larger; not, when no tick\n"
    "makes it.\n"
    "\n"
    "Ratings, by score from 0 to 110, printed in UTF-8 whatever the locale:\n"
    "  0-24 非常弱 very weak, 25-49 弱 weak, 50-59 一般 fair, 60-69 强 strong,\n"
    "  70-79 非常强 very strong, 80-89 安全 safe, 90-106 非常安全 very safe,\n"
    "  107-110 极度安全 extremely safe.\n"
    "\n"
    "Exit status: 0 on success; with --find, 0 when a line matched and 1 when\n"
    "none did; with --audit, 1 when an entry is made by Qelvo, else 0; 2 on bad\n"
    "usage, on an input that cannot be read or parsed, and when the output\n"
    "cannot be written.\n";
static_assert(MinPasswordLength == 3 && MaxPasswordLength == 35, "the usage text names the length limits");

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

// Each input's lines, through a line reader of its own, into lines.Add and
// lines.End.
template <typename Lines>
struct LineInput {
    Lines& lines;
    LineReader reader;

    void Start(const std::string&) { reader = LineReader(); }
    bool Feed(const char* bytes, std::size_t count) { return reader.Feed(bytes, count, lines); }
    bool Finish() { return reader.Finish(lines); }
};

template <typename Lines>
void ReadLines(Session& session, const std::vector<std::string>& files, Lines& lines) {
    LineInput<Lines> input{lines, {}};
    ReadInputs(session, files, input);
}

// --rate: only the counts of a line are kept, whatever its length.
struct RatedLine {
    Output& output;
    ByteTally tally;

    bool Add(const char* bytes, std::size_t n) {
        TallyBytes(tally, bytes, n);
        return true;
    }
    bool End() {
        if (!output.Reserve(longestLine)) return false;
        output.Put(RatingTextsUtf8[RatingLevel(ScoreTally(tally))]);
        output.Put('\n');
        tally = ByteTally();
        return true;
    }
};

// --find: a line longer than any password is only counted, not kept.
struct FoundLine {
    Output& output;
    unsigned onlyClasses;  // 0 for every set
    std::uint32_t firstTick, lastTick;
    char text[MaxPasswordLength + 1];
    std::uint64_t length = 0;
    bool matched = false;

    bool Add(const char* bytes, std::size_t n) {
        if (length < sizeof text) std::memcpy(text + length, bytes, std::min<std::uint64_t>(n, sizeof text - length));
        length += n;
        return true;
    }
    bool End() {
        if (length <= static_cast<std::uint64_t>(MaxPasswordLength) &&
            FindPasswordInTicks(text, static_cast<std::size_t>(length), onlyClasses, firstTick, lastTick, Print,
                                this) != 0)
            matched = true;
        length = 0;
        return !output.Failed();
    }
    // TICK<TAB>SET<TAB>password
    static void Print(std::uint32_t tick, unsigned classMask, void* context) {
        auto& line = *static_cast<FoundLine*>(context);
        Output& out = line.output;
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

int Run(const std::vector<std::string>& args, CliEnvironment& environment) {
    Options options;
    const std::string complaint = ParseArgs(args, options);
    Session session(environment);
    if (!complaint.empty()) {
        session.Complain(complaint);
        return 2;
    }
    bool matched = false;
    switch (options.mode) {
        case Mode::Help: session.output.Write(usage, sizeof usage - 1); break;
        case Mode::Version: session.output.Write(version, sizeof version - 1); break;
        case Mode::Generate:
            Generate(options, options.tickGiven ? options.tick : environment.currentTick(), session.output);
            break;
        case Mode::Rate: {
            RatedLine lines{session.output, {}};
            ReadLines(session, options.files, lines);
            break;
        }
        case Mode::Find: {
            const unsigned onlyClasses = options.classesGiven ? ClassMaskOf(options.settings) : 0;
            FoundLine lines{session.output, onlyClasses, options.firstTick, options.lastTick, {}};
            ReadLines(session, options.files, lines);
            matched = lines.matched;
            break;
        }
        case Mode::Audit: {
            const int status = RunAudit(options, session);
            if (session.output.Failed()) session.Complain("write error: " + session.output.Error());
            return status;
        }
    }
    if (!session.output.Flush()) {
        const std::string reason = session.output.Error();
        session.Complain("write error: " + reason);
    }
    if (session.failed) return 2;
    if (options.mode == Mode::Find) return matched ? 0 : 1;
    return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& environment) noexcept {
    try {
        return Run(args, environment);
    } catch (const std::bad_alloc&) {
        static const char message[] = "qelvo-cli: out of memory\n";
        std::string ignored;
        environment.err.Write(message, sizeof message - 1, ignored);
        return 2;
    } catch (...) {
        static const char message[] = "qelvo-cli: internal error\n";
        std::string ignored;
        environment.err.Write(message, sizeof message - 1, ignored);
        return 2;
    }
}
