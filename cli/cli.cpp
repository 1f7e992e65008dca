#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/audit.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/protect.h"
#include "cli/session.h"
#include "engine/qelvo_engine.h"
#include "exports/line_reader.h"
#include "i18n/catalogue.h"
#include "search/password_search.h"
#include "search/verdict.h"
#include "text/text_encoding.h"

const char* const RatingTextsUtf8[RatingTextCount] = {
    "非常弱", "弱", "一般", "强", "非常强", "安全", "非常安全", "极度安全",
};

namespace {

const char version[] = "qelvo-cli " QELVO_VERSION "\n";

// Also the source of the manual pages (help2man, through
// make-manual.sh): the "Usage:" and "or:" lines make the synopsis, the
// paragraph after them the description, "Options:" heads the options, and
// "Exit status:" the section of that name. Each piece is one text of the
// catalogue, printed in this order, the options' lines (OptionsHelp, from
// the table of options) after the first two; a piece's %s are the limits
// it names.
const char* const usage[] = {
    // TRANSLATORS: the synopsis. Keep the options and their values as they
    // are; only "Usage:" and "or:" are words.
    N_("Usage: qelvo-cli [-l N] [-c SET] [-t T] [-n K] [-r]\n"
       "  or:  qelvo-cli --rate [FILE]...\n"
       "  or:  qelvo-cli --find [-c SET] [--ticks FROM-TO] [FILE]...\n"
       "  or:  qelvo-cli --audit [--format NAME] [--column NAME] [--encoding NAME] [--json] [--all] [--verbose] "
       "[--show-passwords] [FILE]...\n"
       "  or:  qelvo-cli --help | --version\n"),
    N_("Print the passwords the Qelvo dialog makes for the tick counts T, T+1, ...;\n"
       "rate texts as the dialog does; find the tick counts that make a password;\n"
       "audit password managers' exports for the passwords Qelvo made.\n"),
};
const char* const usageAfterOptions[] = {
    N_("\n"
       "With no FILE, or when FILE is -, read standard input. A line ends at LF or\n"
       "CR LF; a UTF-8 byte-order mark at the start of an input is skipped. UTF-16\n"
       "input (with a byte-order mark, or starting with two ASCII characters) is\n"
       "read as its UTF-8 text. At a terminal, each password is asked for on\n"
       "standard error and read without echo, one a line, until the end of input\n"
       "(with --audit, one password, checked alone).\n"),
    N_("\n"
       "An audited password is made by Qelvo when a tick makes it and E, the number\n"
       "of ticks expected to make it by chance, is below %s; possible when a tick\n"
       "makes it but E is larger; not, when no tick makes it. It is weak when it is\n"
       "possible or a strength estimator (zxcvbn, where the build has it) puts it\n"
       "under 40 bits; reused when other current entries have the same password.\n"
       "The report lists, at the end of the input, the current passwords Qelvo made\n"
       "(change them now), the weak ones (change them), the reused ones (give each\n"
       "entry its own), and the former passwords Qelvo made or weak, then a summary\n"
       "and what was not judged. A script finds the weak and reused ones in the\n"
       "output of --json: an object per reported entry, with its bits, weak and\n"
       "reused.\n"),
    // TRANSLATORS: the ratings themselves stay in Chinese in every language.
    N_("\n"
       "Ratings, by score from 0 to 110, printed in UTF-8 whatever the locale:\n"
       "0-24 非常弱 very weak, 25-49 弱 weak, 50-59 一般 fair, 60-69 强 strong,\n"
       "70-79 非常强 very strong, 80-89 安全 safe, 90-106 非常安全 very safe,\n"
       "107-110 极度安全 extremely safe.\n"),
    N_("\n"
       "Exit status:\n"
       "  0  success; with --find, a line matched; with --audit, no current password\n"
       "     made by Qelvo (former ones do not count)\n"
       "  1  with --find, no line matched; with --audit, a current password made by\n"
       "     Qelvo\n"
       "  2  bad usage, an input that cannot be read or parsed, memory run out, or an\n"
       "     output that cannot be written (even when a line matched or an entry is\n"
       "     Qelvo's)\n"),
};

std::string HelpText() {
    std::string help;
    for (const char* part : usage) help += _(part);
    help += std::string("\n") + _("Options:") + "\n" + OptionsHelp();
    char chanceLimit[16];
    std::snprintf(chanceLimit, sizeof chanceLimit, "%g", MadeChanceLimit);
    for (const char* part : usageAfterOptions) help += FormatText(_(part), {chanceLimit});
    return help;
}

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

// Each input's lines, through a UTF-16 filter and a line reader of its own,
// into lines.Add and lines.End: a UTF-16 input is read as its UTF-8 text.
template <typename Lines>
struct LineInput {
    Lines& lines;
    Utf16Filter filter;
    LineReader reader;

    bool operator()(const char* text, std::size_t count) { return reader.Feed(text, count, lines); }

    void Start(const std::string&) {
        filter = Utf16Filter();
        reader = LineReader();
    }
    bool Feed(const char* bytes, std::size_t count) { return filter.Feed(bytes, count, *this); }
    bool Finish() { return filter.Finish(*this) && reader.Finish(lines); }
};

template <typename Lines>
void ReadLines(Session& session, const std::vector<std::string>& files, Lines& lines) {
    LineInput<Lines> input{lines, {}, {}};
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
            FindPasswordInTicks(text, static_cast<std::size_t>(length), onlyClasses, firstTick, lastTick,
                                [this](std::uint32_t tick, unsigned classMask) { return Print(tick, classMask); }) != 0)
            matched = true;
        length = 0;
        return !output.Failed();
    }
    // TICK<TAB>SET<TAB>password; false once the output has failed, which
    // ends the search.
    bool Print(std::uint32_t tick, unsigned classMask) {
        if (!output.Reserve(10 + 1 + ClassLetterCount + 1 + MaxPasswordLength + 1)) return false;
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + tick % 10);
            tick /= 10;
        } while (tick != 0);
        while (count > 0) output.Put(digits[--count]);
        output.Put('\t');
        char letters[ClassLetterCount];
        output.Put(letters, WriteClassLetters(classMask, letters));
        output.Put('\t');
        output.Put(text, static_cast<std::size_t>(length));
        output.Put('\n');
        return true;
    }
};

void ComplainOfOutput(Session& session) {
    session.Complain(FormatText(_("write error: %s"), {session.output.Error()}));
}

int Run(const std::vector<std::string>& args, Session& session) {
    CliEnvironment& environment = session.environment;
    Options options;
    const std::string complaint = ParseArgs(args, options);
    if (!complaint.empty()) {
        session.Complain(complaint);
        return 2;
    }
    // The modes that read passwords keep them from cores and other processes.
    if (options.mode == Mode::Rate || options.mode == Mode::Find || options.mode == Mode::Audit) ProtectSecrets();
    bool matched = false;
    switch (options.mode) {
        case Mode::Help: {
            const std::string help = HelpText();
            session.output.Write(help.data(), help.size());
            break;
        }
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
            if (session.output.Failed()) ComplainOfOutput(session);
            return status;
        }
    }
    if (!session.output.Flush()) ComplainOfOutput(session);
    if (session.failed) return 2;
    if (options.mode == Mode::Find) return matched ? 0 : 1;
    return 0;
}

}  // namespace

namespace {

// A last message, made in a fixed buffer: memory may have run out.
int Fail(CliEnvironment& environment, const char* message) {
    static const char program[] = "qelvo-cli: ";
    char line[128];
    const std::size_t length = std::min(std::strlen(message), sizeof line - sizeof program);
    std::memcpy(line, program, sizeof program - 1);
    std::memcpy(line + sizeof program - 1, message, length);
    line[sizeof program - 1 + length] = '\n';
    std::string ignored;
    environment.err.Write(line, sizeof program + length, ignored);
    return 2;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& environment) noexcept {
    Session session(environment);
    const char* message = nullptr;
    try {
        return Run(args, session);
    } catch (const std::bad_alloc&) {
        message = _("out of memory");
    } catch (...) {
        message = _("internal error");
    }
    // What was found before goes out first, then the reason it ends there.
    try {
        session.output.Flush();
        session.ClearProgress();
    } catch (...) {
    }
    return Fail(environment, message);
}
