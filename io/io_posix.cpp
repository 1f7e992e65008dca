// The streams on POSIX systems: file descriptors, read and written with the
// system calls themselves, so that every failure comes back with its errno.
#include <fcntl.h>
#include <libintl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/clock.h"
#include "i18n/catalogue.h"
#include "io/failure.h"
#include "io/io.h"

namespace {

// The reason for errno error: the catalogue's text for the failures that
// Windows meets too, so that both say the same; else the C library's, in
// the chosen language and, like every text here, in UTF-8 (strerror would
// give the character set of LC_CTYPE, which stays "C").
std::string ErrnoText(int error) {
    switch (error) {
        case ENOENT: return FailureText(Failure::NoSuchFile);
        case EACCES: return FailureText(Failure::PermissionDenied);
        case EISDIR: return FailureText(Failure::IsADirectory);
        case ENAMETOOLONG: return FailureText(Failure::NameTooLong);
        case ENOSPC: return FailureText(Failure::NoSpace);
        case EPIPE: return FailureText(Failure::BrokenPipe);
        case EBADF: return FailureText(Failure::BadDescriptor);
        case EIO: return FailureText(Failure::InputOutput);
        case ENOMEM: return FailureText(Failure::OutOfMemory);
        default: break;
    }
#ifdef __GLIBC__
    if (const char* description = strerrordesc_np(error)) {
        static const bool utf8 = bind_textdomain_codeset("libc", "UTF-8") != nullptr;
        static_cast<void>(utf8);
        return dgettext("libc", description);
    }
#endif
    return std::strerror(error);
}

// The terminal whose echo is off, as it was before, for the signal
// handlers to restore.
termios shownTerminal;
volatile sig_atomic_t hiddenTerminal = -1;  // its descriptor, or -1

// The signals that end or stop a program by default; of them, those the
// program was not started ignoring restore the terminal first.
const int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGABRT, SIGUSR1, SIGUSR2};

void HideTyping(int fd);

extern "C" void ShowTypingAndEnd(int signal) {
    const int savedErrno = errno;
    const int fd = hiddenTerminal;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &shownTerminal);
    if (signal == SIGTSTP) {
        // Stopped (Ctrl+Z) with the echo back on, and hidden again once continued.
        struct sigaction stop {};
        stop.sa_handler = SIG_DFL;
        sigaction(SIGTSTP, &stop, nullptr);
        raise(SIGTSTP);
        if (fd >= 0) HideTyping(fd);
    } else {
        // The handler was reset to the default: the signal now does what it would have.
        raise(signal);
    }
    errno = savedErrno;
}

// Turns the terminal's echo off (but for the line end), and on again at
// whatever ending signal comes.
void HideTyping(int fd) {
    termios hidden = shownTerminal;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    hidden.c_lflag |= ECHONL;
    if (tcsetattr(fd, TCSANOW, &hidden) != 0) return;
    hiddenTerminal = fd;
    struct sigaction handler {};
    handler.sa_handler = ShowTypingAndEnd;
    sigemptyset(&handler.sa_mask);
    for (int signal : endingSignals) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
        handler.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &handler, nullptr);
    }
    struct sigaction was {};
    if (sigaction(SIGTSTP, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) {
        handler.sa_flags = SA_NODEFER | SA_RESTART;
        sigaction(SIGTSTP, &handler, nullptr);
    }
}

void ShowTyping() {
    const int fd = hiddenTerminal;
    if (fd < 0) return;
    hiddenTerminal = -1;
    tcsetattr(fd, TCSANOW, &shownTerminal);
}

class FileSource : public ByteSource, private InputAtOffsets {
public:
    FileSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FileSource() override {
        if (owned_) close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    long Read(char* buffer, std::size_t size, std::string& error) override {
        Start();
        for (;;) {
            const ssize_t count = read(fd_, buffer, size);
            if (count >= 0) return static_cast<long>(count);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking input that has nothing yet: wait for it.
                pollfd wanted{fd_, POLLIN, 0};
                if (poll(&wanted, 1, -1) >= 0 || errno == EINTR) continue;
            }
            error = ErrnoText(errno);
            return -1;
        }
    }

    bool Ready() override {
        pollfd wanted{fd_, POLLIN, 0};
        int answer;
        do answer = poll(&wanted, 1, 0);
        while (answer < 0 && errno == EINTR);
        // An error, a hang-up or a closed descriptor is for Read to report.
        return answer != 0;
    }

    // A regular file (standard input too, when it is one) is read where it
    // lies, from where its reading started.
    InputAtOffsets* AtOffsets() override {
        Start();
        struct stat status;
        if (start_ < 0 || fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < start_)
            return nullptr;
        size_ = static_cast<std::uint64_t>(status.st_size - start_);
        return this;
    }

private:
    // Notes where the reading starts: -1 where there are no offsets (a pipe, a terminal).
    void Start() {
        if (!started_) start_ = lseek(fd_, 0, SEEK_CUR);
        started_ = true;
    }

    std::uint64_t Size() const override { return size_; }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::string& error) override {
        std::size_t done = 0;
        while (done < size && offset + done < size_) {
            const ssize_t count = pread(fd_, buffer + done, std::min<std::size_t>(size - done, 1 << 20),
                                        static_cast<off_t>(static_cast<std::uint64_t>(start_) + offset + done));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                error = ErrnoText(errno);
                return -1;
            }
            if (count == 0) break;
            done += static_cast<std::size_t>(count);
        }
        return static_cast<long>(done);
    }

    int fd_;
    bool owned_;
    bool started_ = false;
    off_t start_ = -1;
    std::uint64_t size_ = 0;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}

    bool Write(const char* bytes, std::size_t size, std::string& error) override {
        while (size > 0) {
            const ssize_t count = write(fd_, bytes, size);
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    pollfd wanted{fd_, POLLOUT, 0};
                    if (poll(&wanted, 1, -1) >= 0 || errno == EINTR) continue;
                }
                error = ErrnoText(errno);
                return false;
            }
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    bool IsTerminal() override { return isatty(fd_) == 1; }

private:
    int fd_;
};

// Standard input at a terminal: "Password: " on standard error before each
// line, the typing hidden from the first read to the end of the input.
class TerminalSource final : public FileSource {
public:
    explicit TerminalSource(int fd) : FileSource(fd, false), prompts_(STDERR_FILENO) {}
    ~TerminalSource() override { ShowTyping(); }
    TerminalSource(const TerminalSource&) = delete;
    TerminalSource& operator=(const TerminalSource&) = delete;

    long Read(char* buffer, std::size_t size, std::string& error) override {
        if (ended_) return FileSource::Read(buffer, size, error);
        std::string ignored;
        if (!hidden_) {
            hidden_ = true;
            if (tcgetattr(STDIN_FILENO, &shownTerminal) == 0) HideTyping(STDIN_FILENO);
        }
        if (lineStart_) {
            const std::string prompt = _("Password: ");
            prompts_.Write(prompt.data(), prompt.size(), ignored);
        }
        const long count = FileSource::Read(buffer, size, error);
        if (count > 0) {
            lineStart_ = buffer[count - 1] == '\n';
        } else {
            // The end (Ctrl+D) or a failure: the prompt's line ends, and the echo is back.
            ended_ = true;
            prompts_.Write("\n", 1, ignored);
            ShowTyping();
        }
        return count;
    }

    bool IsTerminal() override { return true; }

    void DiscardTyped() override { tcflush(STDIN_FILENO, TCIFLUSH); }

private:
    FileSink prompts_;
    bool hidden_ = false, lineStart_ = true, ended_ = false;
};

std::unique_ptr<ByteSource> StandardInput() {
    if (isatty(STDIN_FILENO) == 1) return std::make_unique<TerminalSource>(STDIN_FILENO);
    return std::make_unique<FileSource>(STDIN_FILENO, false);
}

double SteadySeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

std::unique_ptr<ByteSource> OpenInputFile(const std::string& name, std::string& error) {
    int fd;
    do fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = ErrnoText(errno);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, true);
}

SystemStreams::SystemStreams()
    : in_(StandardInput()),
      out_(std::make_unique<FileSink>(STDOUT_FILENO)),
      err_(std::make_unique<FileSink>(STDERR_FILENO)),
      environment_{*in_, *out_, *err_, OpenInputFile, CurrentTickCount, SteadySeconds} {}

SystemStreams::~SystemStreams() = default;

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
