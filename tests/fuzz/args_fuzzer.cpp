// qelvo-cli's command line, parsed and run in-process with arguments and
// standard input from the input. Properties: a parse either succeeds or gives
// a one-line complaint; bad usage writes nothing on standard output and
// exactly that complaint on standard error; every generated password and
// every rating is what a plain computation from the definitions gives; every
// --find line names a tick and class set that make its password; a full
// output keeps what fitted and says so.
//
// Input: byte 0 holds the number of arguments (bits 0-2, 0 to 7) and the
// bytes standard input hands out per read (bits 3-7; 0: all at once); byte 1
// the room on standard output (below 0xC0 unlimited, else (byte - 0xC0) * 8
// bytes); then the arguments, each ended by a NUL byte; the rest is standard
// input. The file a.txt exists, every other name does not.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli_run.h"
#include "fuzz_check.h"
#include "reference.h"
#include "text/text_encoding.h"

namespace {

const char knownFile[] = "a.txt";
// Two of Qelvo's passwords (ticks 1000 and 3141592653, classes dlu), behind a
// byte-order mark, and a common password.
const char knownText[] =
    "\xEF\xBB\xBF"
    "CYwGQknM\nhunter2\r\n6vEQge7p7P7U";
const std::uint32_t knownTicks[] = {1000u, 3141592653u};

bool SameOptions(const Options& a, const Options& b) {
    return a.mode == b.mode && a.settings.length == b.settings.length && a.settings.useDigits == b.settings.useDigits &&
           a.settings.useLower == b.settings.useLower && a.settings.useUpper == b.settings.useUpper &&
           a.settings.useOther == b.settings.useOther && a.classesGiven == b.classesGiven &&
           a.tickGiven == b.tickGiven && a.tick == b.tick && a.count == b.count && a.rating == b.rating &&
           a.firstTick == b.firstTick && a.lastTick == b.lastTick && a.format == b.format && a.column == b.column &&
           a.json == b.json && a.all == b.all && a.showPasswords == b.showPasswords && a.files == b.files;
}

bool HasControlByte(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

unsigned ClassMask(const GeneratorSettings& settings) {
    const unsigned mask = (settings.useDigits == 1 ? 1u : 0u) | (settings.useLower == 1 ? 2u : 0u) |
                          (settings.useUpper == 1 ? 4u : 0u) | (settings.useOther == 1 ? 8u : 0u);
    return mask != 0 ? mask : 15u;
}

// One input of --rate or --find: its lines, or none when it does not exist.
struct Input {
    bool exists;
    std::vector<std::string> lines;
};

// An input's text as --rate and --find read it: UTF-16 decoded to UTF-8,
// any other text as it is (the text_decoding target holds the filter to a
// decoder of its own).
std::string AsRead(const std::string& bytes) {
    std::string text;
    auto append = [&text](const char* utf8, std::size_t count) {
        text.append(utf8, count);
        return true;
    };
    Utf16Filter filter;
    filter.Feed(bytes.data(), bytes.size(), append);
    filter.Finish(append);
    return text;
}

std::vector<Input> InputsOf(const Options& options, const std::string& standardInput) {
    std::vector<std::string> files = options.files;
    if (files.empty()) files.push_back("-");
    std::vector<Input> inputs;
    bool standardInputRead = false;
    for (const std::string& file : files) {
        if (file == "-") {
            // Read once: after its end, standard input has nothing more.
            inputs.push_back(
                {true, standardInputRead ? std::vector<std::string>() : reference::Lines(AsRead(standardInput))});
            standardInputRead = true;
        } else if (file == knownFile) {
            inputs.push_back({true, reference::Lines(AsRead(knownText))});
        } else {
            inputs.push_back({false, {}});
        }
    }
    return inputs;
}

std::vector<std::string> OutputLines(const std::string& out) {
    Require(out.empty() || out.back() == '\n', "the output does not end with a line end");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// TICK<TAB>SET<TAB>password, checked against the options; the password.
std::string CheckFoundLine(const std::string& line, const Options& options) {
    const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    Require(tab1 != std::string::npos && tab2 != std::string::npos, "a --find line without two TABs");
    const std::string tickText = line.substr(0, tab1), setText = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string password = line.substr(tab2 + 1);
    Require(password.size() >= 3 && password.size() <= 35, "a --find line whose password has no possible length");
    Require(!tickText.empty() && tickText.size() <= 10 &&
                tickText.find_first_not_of("0123456789") == std::string::npos &&
                (tickText == "0" || tickText[0] != '0'),
            "a --find line whose tick is not a plain number");
    const std::uint64_t tick = std::stoull(tickText);
    Require(tick >= options.firstTick && tick <= options.lastTick, "a --find line whose tick is outside --ticks");
    unsigned mask = 0;
    for (char c : setText) {
        const std::size_t bit = std::string("dluo").find(c);
        Require(bit != std::string::npos && (1u << bit) > mask, "a --find line whose set is not letters in dluo order");
        mask |= 1u << bit;
    }
    Require(mask != 0, "a --find line with an empty set");
    if (options.classesGiven) Require(mask == ClassMask(options.settings), "a --find line of a set not asked for");
    if (reference::Compose(static_cast<std::uint32_t>(tick), mask, password.size()) != password)
        Fail("a --find line whose tick and set do not make its password: " + line);
    return password;
}

struct Expectation {
    bool known = false;  // the output is known in advance
    std::string out;
    bool fileMissing = false;
};

void CheckRun(const Options& options, const std::string& standardInput, const cli_run::Result& result) {
    Require(result.status >= 0 && result.status <= 2, "an exit status other than 0, 1 and 2");
    for (const std::string& line : OutputLines(result.err)) {
        Require(line.compare(0, 11, "qelvo-cli: ") == 0, "a line on standard error without the program's name");
        Require(!HasControlByte(line), "a control byte in a line on standard error");
    }
    if (options.mode == Mode::Help) {
        Require(result.out.compare(0, 17, "Usage: qelvo-cli ") == 0 && result.status == 0, "--help");
        return;
    }
    if (options.mode == Mode::Version) {
        Require(result.out.compare(0, 10, "qelvo-cli ") == 0 && result.status == 0, "--version");
        return;
    }
    if (options.mode == Mode::Generate) {
        const unsigned mask = ClassMask(options.settings);
        const std::uint32_t first = options.tickGiven ? options.tick : cli_run::FixedTick();
        std::string expected;
        for (std::uint64_t n = 0; n < options.count; ++n) {
            const std::string password =
                reference::Compose(static_cast<std::uint32_t>(first + n), mask, options.settings.length);
            expected += password;
            if (options.rating) expected += std::string("\t") + reference::Rating(reference::Score(password));
            expected += '\n';
        }
        Require(result.out == expected, "generated passwords or their ratings differ from the plain computation");
        Require(result.status == 0 && result.err.empty(), "a generation that failed");
        return;
    }
    if (options.mode != Mode::Rate && options.mode != Mode::Find) return;

    const std::vector<Input> inputs = InputsOf(options, standardInput);
    std::size_t missing = 0;
    for (const Input& input : inputs) missing += input.exists ? 0 : 1;
    Require(OutputLines(result.err).size() == missing, "not one complaint per missing file");
    if (options.mode == Mode::Rate) {
        std::string expected;
        for (const Input& input : inputs)
            for (const std::string& line : input.lines)
                expected += std::string(reference::Rating(reference::Score(line))) + "\n";
        Require(result.out == expected, "--rate differs from the plain rating of each line");
        Require(result.status == (missing ? 2 : 0), "--rate's exit status");
        return;
    }

    // --find: the lines come in input order, each with its makers, each
    // maker once (so a maker seen again starts the answer to a repeated line).
    const std::vector<std::string> found = OutputLines(result.out);
    const unsigned onlyClasses = options.classesGiven ? ClassMask(options.settings) : 0;
    std::size_t next = 0;
    for (const Input& input : inputs) {
        for (const std::string& line : input.lines) {
            const std::size_t start = next;
            std::set<std::string> makers;
            while (next < found.size() && CheckFoundLine(found[next], options) == line &&
                   makers.insert(found[next]).second)
                ++next;
            for (std::uint32_t tick : knownTicks) {
                if (tick < options.firstTick || tick > options.lastTick) continue;
                for (unsigned mask = 1; mask <= 15; ++mask) {
                    if ((onlyClasses != 0 && mask != onlyClasses) || line.size() < 3 || line.size() > 35 ||
                        reference::Compose(tick, mask, line.size()) != line)
                        continue;
                    const std::string wanted =
                        std::to_string(tick) + "\t" + reference::ClassLetters(mask) + "\t" + line;
                    bool seen = false;
                    for (std::size_t k = start; k < next; ++k) seen = seen || found[k] == wanted;
                    if (!seen) Fail("--find missed a maker: " + wanted);
                }
            }
        }
    }
    Require(next == found.size(), "a --find line for no line of the input, or out of order");
    Require(result.status == (missing ? 2 : found.empty() ? 1 : 0), "--find's exit status");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    const std::size_t argumentCount = data[0] & 7u, bytesPerRead = data[0] >> 3;
    const std::size_t outputRoom = data[1] < 0xC0 ? SIZE_MAX : static_cast<std::size_t>(data[1] - 0xC0) * 8;
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string> args;
    std::size_t offset = 0;
    while (args.size() < argumentCount && offset < rest.size()) {
        std::size_t end = rest.find('\0', offset);
        if (end == std::string::npos) end = rest.size();
        args.push_back(rest.substr(offset, end - offset));
        offset = end + 1;
    }
    const std::string standardInput = offset < rest.size() ? rest.substr(offset) : std::string();

    // The parse: a one-line complaint or none, the same from any earlier state.
    Options options;
    const std::string complaint = ParseArgs(args, options);
    Options again;
    again.mode = Mode::Audit;
    again.files = {"stale"};
    again.count = 7;
    Require(ParseArgs(args, again) == complaint && SameOptions(options, again),
            "a parse that depends on the options before it");
    Require(!HasControlByte(complaint), "a complaint that is not one line of text");
    if (complaint.empty()) {
        Require(options.settings.length >= 3 && options.settings.length <= 35, "a length outside 3 to 35");
        Require(options.count >= 1 && options.count <= 4294967296u, "a count outside 1 to 2^32");
        Require(options.firstTick <= options.lastTick, "a tick range that ends before it starts");
        Require(options.mode != Mode::Generate || options.files.empty(), "a generation with files");
    }

    // Runs that would take long are left out: many passwords, or lines that
    // many ticks make.
    if (complaint.empty() && options.mode == Mode::Generate && options.count > 300) return -1;
    if (complaint.empty() && (options.mode == Mode::Find || options.mode == Mode::Audit)) {
        const unsigned onlyClasses = options.classesGiven ? ClassMask(options.settings) : 0;
        const double ticks = static_cast<double>(options.lastTick) - options.firstTick + 1;
        double makers = 0;
        std::size_t searched = 0;
        for (const Input& input : InputsOf(options, standardInput))
            for (const std::string& line : input.lines) {
                makers += reference::ExpectedCoincidences(line, onlyClasses, ticks);
                searched += line.size() >= 3 && line.size() <= 35;
            }
        if (makers > 2000 || searched > 64) return -1;
    }

    cli_run::Files()[knownFile] = knownText;
    cli_run::TextSource in(standardInput, bytesPerRead);
    const cli_run::Result result = cli_run::Run(args, in);
    if (!complaint.empty()) {
        Require(result.status == 2 && result.out.empty(), "bad usage with a status other than 2, or an output");
        Require(result.err == "qelvo-cli: " + complaint + "\n", "bad usage without its one complaint");
        return 0;
    }
    CheckRun(options, standardInput, result);

    // A full output: what fitted, then the reason, and status 2.
    if (outputRoom < result.out.size()) {
        cli_run::TextSource inAgain(standardInput, bytesPerRead);
        const cli_run::Result cut = cli_run::Run(args, inAgain, outputRoom);
        Require(cut.out == result.out.substr(0, outputRoom), "a full output lost what fitted");
        Require(cut.status == 2, "a full output with a status other than 2");
        const std::string reason = "qelvo-cli: write error: No space left on device\n";
        Require(cut.err.size() >= reason.size() &&
                    cut.err.compare(cut.err.size() - reason.size(), reason.size(), reason) == 0,
                "a full output without its reason");
    }
    return 0;
}
