// The streams on POSIX systems: file descriptors, read and written with the
// system calls themselves, so that every failure comes back with its errno.
#include <fcntl.h>
#include <libintl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/qelvo_engine.h"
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

class FileSource : public ByteSource {
public:
    FileSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FileSource() override {
        if (owned_) close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    long Read(char* buffer, std::size_t size, std::string& error) override {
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

private:
    int fd_;
    bool owned_;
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
    : in_(std::make_unique<FileSource>(STDIN_FILENO, false)),
      out_(std::make_unique<FileSink>(STDOUT_FILENO)),
      err_(std::make_unique<FileSink>(STDERR_FILENO)),
      environment_{*in_, *out_, *err_, OpenInputFile, CurrentTickCount, SteadySeconds} {}

SystemStreams::~SystemStreams() = default;

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
