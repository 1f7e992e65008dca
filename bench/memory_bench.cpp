// qelvo-cli --audit on hostile inputs at full size: each input is made as it
// is written into the program's standard input through a pipe, never stored.
// For each row: the program's peak memory (its largest resident set) against
// a goal of 64 MiB, and its time (CPU, user and system) against a yardstick
// run in the same round: --find over the same passwords one a line, and for
// the 100,000-entry Bitwarden JSON also the audit of the same entries in
// Bitwarden's CSV. The programs take turns, a few rounds (3 by default); the
// medians of their times are compared, and the largest peak is shown. Each
// program runs with its address space capped (4 GiB by default), so a reader
// that holds its input fails instead of taking the machine.
//
//   memory_bench [--cli PATH] [--cap MiB] [--rounds N] [ROW]...    rows by name; none: all
//
// Not run by the tests: each round writes 10 GB or so through pipes, some
// minutes in all.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/qelvo_engine.h"
#include "synthetic_export.h"

namespace {

constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
constexpr double GoalMiB = 64;

// Writes into a pipe (or file) through a buffer; once the reader has gone
// (it refused the input, or failed), further writes are dropped and Open()
// is false.
class Feed {
public:
    explicit Feed(int fd) : fd_(fd) { buffer_.reserve(Size); }
    bool Open() const { return open_; }
    void Add(std::string_view text) {
        while (open_ && !text.empty()) {
            const std::size_t n = std::min(text.size(), Size - buffer_.size());
            buffer_.append(text.data(), n);
            text.remove_prefix(n);
            if (buffer_.size() == Size) Flush();
        }
    }
    void Repeat(std::string_view text, std::uint64_t times) {
        std::string block;
        while (block.size() < Size / 2 && times > 0) {
            block += text;
            --times;
        }
        const std::uint64_t perBlock = block.size() / text.size();
        Add(block);
        for (; times >= perBlock && open_; times -= perBlock) Add(block);
        for (; times > 0 && open_; --times) Add(text);
    }
    void Flush() {
        std::size_t done = 0;
        while (open_ && done < buffer_.size()) {
            const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                open_ = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t Size = 1 << 20;
    int fd_;
    bool open_ = true;
    std::string buffer_;
};

using Writer = std::function<void(Feed&)>;

// A program's input: made as it is written into its standard input through
// a pipe; or, held, made once into an unlinked temporary file that the
// program reads, for an input whose making costs about as much as its
// reading and would take the other core while the program runs (a held
// input in this process's memory would count in the program's peak: a
// child's largest resident set includes what it shared before exec).
struct Input {
    Input() = default;
    Input(Writer writer, bool held = false)
        : make(std::move(writer)), file(held ? std::make_shared<int>(-1) : nullptr) {}
    Writer make;
    std::shared_ptr<int> file;  // of a held input: the descriptor, once made
};

Input Held(Writer make) { return Input(std::move(make), true); }

struct Run {
    double peakMiB = 0;
    double cpuSeconds = 0;
    int status = 0;             // the exit status, or 128 + the signal
    std::string complaint;      // the first line on standard error
    std::vector<double> times;  // of each round
};

// A temporary file, already unlinked; exits on failure.
int TemporaryFile() {
    FILE* file = std::tmpfile();
    if (!file) {
        std::perror("tmpfile");
        std::exit(2);
    }
    return dup(fileno(file));  // the FILE itself is left open for good: a few per run
}

Run RunCli(const std::string& cli, const std::vector<std::string>& args, const Input& input, std::uint64_t capMiB) {
    if (input.file && *input.file < 0) {
        *input.file = TemporaryFile();
        Feed feed(*input.file);
        input.make(feed);
        feed.Flush();
    }
    int in[2] = {-1, -1};
    if (!input.file && pipe(in) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    FILE* err = std::tmpfile();
    const pid_t pid = fork();
    if (pid == 0) {
        if (input.file) {
            lseek(*input.file, 0, SEEK_SET);
            dup2(*input.file, 0);
        } else {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(fileno(err), 2);
        const rlimit cap{capMiB << 20, capMiB << 20};
        setrlimit(RLIMIT_AS, &cap);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(cli.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    if (!input.file) {
        close(in[0]);
        Feed feed(in[1]);
        input.make(feed);
        feed.Flush();
        close(in[1]);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Run run;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::rewind(err);
    char line[200] = {};
    if (std::fgets(line, sizeof line, err)) run.complaint = line;
    if (!run.complaint.empty() && run.complaint.back() == '\n') run.complaint.pop_back();
    std::fclose(err);
    return run;
}

// ------------------------------------------------------------------ inputs

// A password of Qelvo's for the number i: 8 to 20 characters of digits and
// letters, from its own tick.
std::string QelvoPassword(std::uint64_t i) {
    const GeneratorSettings settings = SettingsOfClasses(DigitClass | LowerClass | UpperClass, 8 + i % 13);
    FastRandom random;
    Seed(random, static_cast<double>(static_cast<std::uint32_t>(i * 2654435761u)));
    return ComposePassword(settings, random).text;
}

// The password of entry i: 1 in 100 Qelvo's, the others 10 to 20 printable
// characters from a generator of their own (no quote, no backslash).
std::string PasswordOf(std::uint64_t i) {
    if (i % 100 == 0) return QelvoPassword(i);
    std::uint64_t state = i * 0x9E3779B97F4A7C15u + 1;
    std::string text;
    const std::size_t length = 10 + i % 11;
    while (text.size() < length) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const char c = static_cast<char>(0x21 + (state >> 33) % 94);
        if (c != '"' && c != '\\') text += c;
    }
    return text;
}

// Bitwarden's JSON export of n items; with a former password each if asked.
Writer BitwardenJson(std::uint64_t items, bool history) {
    return [items, history](Feed& feed) {
        feed.Add(BitwardenJsonStart());
        std::string item;
        for (std::uint64_t i = 0; i < items && feed.Open(); ++i) {
            item.clear();
            std::vector<std::string> formers;
            if (history) formers.push_back(PasswordOf(i + (std::uint64_t(1) << 40)));
            AppendBitwardenItem(item, i, PasswordOf(i), formers);
            feed.Add(item);
        }
        feed.Add(BitwardenJsonEnd());
    };
}

// The same items as Bitwarden's CSV export.
Writer BitwardenCsv(std::uint64_t items) {
    return [items](Feed& feed) {
        feed.Add(
            "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n");
        for (std::uint64_t i = 0; i < items && feed.Open(); ++i) {
            const std::string number = std::to_string(i);
            std::string password = PasswordOf(i), quoted;
            for (char c : password) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            feed.Add((i % 4 == 3 ? std::string() : "Folder " + std::to_string(i % 4)) + ",,login,Entry " + number +
                     ",\"Note of entry " + number +
                     ", said \"\"keep it\"\",\nand more text\",PIN: 1234,0,https://site" + number +
                     ".example.com/login,user" + number + "@example.org,\"" + quoted + "\",\n");
        }
    };
}

// The passwords of those items, one a line, for --find.
Writer PasswordLines(std::uint64_t items, bool history) {
    return [items, history](Feed& feed) {
        for (std::uint64_t i = 0; i < items && feed.Open(); ++i) {
            feed.Add(PasswordOf(i) + "\n");
            if (history) feed.Add(PasswordOf(i + (std::uint64_t(1) << 40)) + "\n");
        }
    };
}

// Items whose Bitwarden JSON export is about this many bytes.
std::uint64_t ItemsOfBytes(std::uint64_t bytes, bool history) {
    std::string item;
    std::uint64_t size = 0;
    for (std::uint64_t i = 1000; i < 1100; ++i) {
        item.clear();
        std::vector<std::string> formers;
        if (history) formers.push_back(PasswordOf(i + (std::uint64_t(1) << 40)));
        AppendBitwardenItem(item, i, PasswordOf(i), formers);
        size += item.size();
    }
    return bytes / (size / 100);
}

Writer Bytes(std::string before, std::string_view repeated, std::uint64_t times, std::string after) {
    return [before, repeated = std::string(repeated), times, after](Feed& feed) {
        feed.Add(before);
        feed.Repeat(repeated, times);
        feed.Add(after);
    };
}

const char KeePassXcHeader[] = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n";

// ------------------------------------------------------------------- rows

struct Row {
    const char* name;
    const char* title;
    std::vector<std::string> args;
    Input input;
    Input findInput;                 // the yardstick's: the same passwords, one a line
    std::vector<std::string> other;  // a second yardstick: these arguments on otherInput
    Input otherInput;
};

std::vector<Row> Rows() {
    const std::vector<std::string> audit = {"--audit"};
    const Writer gigaLine = Bytes("", "a", GiB, "\n");
    std::string qelvo;
    for (int i = 0; i < 5; ++i) qelvo += QelvoPassword(static_cast<std::uint64_t>(i) * 100) + "\n";
    const std::string csvRecord = "\"Root\",\"t\",\"u\",\"";
    const std::uint64_t json200 = ItemsOfBytes(200'000'000, true);
    const std::string jsonStart =
        BitwardenJsonStart() + "\n    {\"type\": 1, \"name\": \"big\", \"login\": {\"password\": \"";
    return {
        {"line", "a line of 1 GiB", audit, gigaLine, gigaLine, {}, {}},
        {"csv-field",
         "a CSV password field of 1 GiB",
         audit,
         Bytes(KeePassXcHeader + csvRecord, "a", GiB, "\",\"\",\"\"\n"),
         gigaLine,
         {},
         {}},
        {"csv-field-json",
         "the same, --json --show-passwords",
         {"--audit", "--json", "--show-passwords"},
         Bytes(KeePassXcHeader + csvRecord, "a", GiB, "\",\"\",\"\"\n"),
         gigaLine,
         {},
         {}},
        {"zeros",
         "1 GiB of zero bytes (/dev/zero)",
         audit,
         Bytes("", std::string_view("\0", 1), GiB, ""),
         Bytes("", std::string_view("\0", 1), GiB, ""),
         {},
         {}},
        {"qelvo-then-line",
         "5 Qelvo passwords, then a line of 1.2 GB",
         audit,
         Bytes(qelvo, "a", 1'200'000'000, "\n"),
         Bytes(qelvo, "a", 1'200'000'000, "\n"),
         {},
         {}},
        {"header",
         "a header of 10 million fields (20 MB)",
         audit,
         Bytes("", "a,", 10'000'000, "\n"),
         Bytes("", "a,", 10'000'000, "\n"),
         {},
         {}},
        {"json-200mb",
         "a Bitwarden JSON of 200 MB (a former password each)",
         audit,
         Held(BitwardenJson(json200, true)),
         Held(PasswordLines(json200, true)),
         {},
         {}},
        {"json-100k", "a Bitwarden JSON of 100,000 entries (yardsticks: --find, their CSV audit)", audit,
         Held(BitwardenJson(100000, false)), Held(PasswordLines(100000, false)), audit, Held(BitwardenCsv(100000))},
        {"json-password",
         "a Bitwarden JSON password of 1 GiB",
         audit,
         Bytes(jsonStart, "a", GiB, "\"}}\n  ]\n}\n"),
         gigaLine,
         {},
         {}},
        {"json-blanks",
         "a Bitwarden JSON with 1 GiB of blanks and line ends",
         audit,
         Bytes(BitwardenJsonStart() + "\n    {\"type\": 1, \"name\": \"a\", \"login\": {\"password\": \"pw\"}}", " \n",
               GiB / 2, "\n  ]\n}\n"),
         Bytes("pw\n", " \n", GiB / 2, ""),
         {},
         {}},
    };
}

// Gathers the rounds of one run: the largest peak, the median time, the
// last status and complaint.
void Combine(Run& gathered, const Run& run, int round, int rounds) {
    if (round == 0) gathered.times.clear();
    gathered.times.push_back(run.cpuSeconds);
    gathered.peakMiB = std::max(gathered.peakMiB, run.peakMiB);
    gathered.status = run.status;
    gathered.complaint = run.complaint;
    if (round + 1 == rounds) {
        std::vector<double> sorted = gathered.times;
        std::sort(sorted.begin(), sorted.end());
        gathered.cpuSeconds = sorted[sorted.size() / 2];
    }
}

std::string Status(const Run& run, std::uint64_t capMiB) {
    if (run.status >= 128) return "killed by signal " + std::to_string(run.status - 128);
    std::string text = "exit " + std::to_string(run.status);
    if (run.peakMiB > static_cast<double>(capMiB) * 0.9 || run.complaint.find("bad_alloc") != std::string::npos ||
        run.complaint.find("memory") != std::string::npos)
        text += ", out of memory at the cap?";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cli = QELVO_CLI;
    std::uint64_t capMiB = 4096;
    int rounds = 3;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cli" && i + 1 < argc) {
            cli = argv[++i];
        } else if (arg == "--cap" && i + 1 < argc) {
            capMiB = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: memory_bench [--cli PATH] [--cap MiB] [--rounds N] [ROW]...\n");
            return 2;
        } else {
            chosen.push_back(arg);
        }
    }
    signal(SIGPIPE, SIG_IGN);
    std::printf(
        "%s, address space capped at %llu MiB; memory against %.0f MiB, CPU time (median of %d rounds) "
        "against --find\n",
        cli.c_str(), static_cast<unsigned long long>(capMiB), GoalMiB, rounds);
    bool within = true;
    for (const Row& row : Rows()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), row.name) == chosen.end()) continue;
        Run audit, find, other;
        for (int round = 0; round < rounds; ++round) {
            Combine(audit, RunCli(cli, row.args, row.input, capMiB), round, rounds);
            Combine(find, RunCli(cli, {"--find"}, row.findInput, capMiB), round, rounds);
            if (!row.other.empty()) Combine(other, RunCli(cli, row.other, row.otherInput, capMiB), round, rounds);
        }
        const double memoryRatio = audit.peakMiB / GoalMiB;
        const double timeRatio = audit.cpuSeconds / std::max(find.cpuSeconds, 1e-3);
        std::printf("%-16s %s\n", row.name, row.title);
        std::printf("  --audit  %8.1f MiB (%.2f of the goal)  %7.2f s (%.2f of --find's %.2f s)  %s\n", audit.peakMiB,
                    memoryRatio, audit.cpuSeconds, timeRatio, find.cpuSeconds, Status(audit, capMiB).c_str());
        if (!audit.complaint.empty()) std::printf("           %s\n", audit.complaint.c_str());
        if (!row.other.empty()) {
            std::printf("  CSV      %8.1f MiB                     %7.2f s (JSON %.2f of it)  %s\n", other.peakMiB,
                        other.cpuSeconds, audit.cpuSeconds / std::max(other.cpuSeconds, 1e-3),
                        Status(other, capMiB).c_str());
        }
        within = within && memoryRatio < 1 && timeRatio <= 1.2;
        std::fflush(stdout);
    }
    std::printf(within ? "every row within the goals\n" : "some row past a goal\n");
    return within ? 0 : 1;
}
