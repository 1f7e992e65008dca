// The streams on Windows: handles, read and written as bytes (no text-mode
// translation, so files and pipes get exactly the bytes the Linux build
// writes: UTF-8, LF line ends). A console is the exception: it is read and
// written in UTF-16, so that the rating texts show whatever its code page.
#include <windows.h>

#include <memory>
#include <string>

#include "base/secret_memory.h"
#include "base/utf8.h"
#include "engine/clock.h"
#include "i18n/catalogue.h"
#include "io/failure.h"
#include "io/io.h"

namespace {

// The reason for a failure: the catalogue's text for the failures that
// Linux meets too, as errno there, so that both say the same; else the
// system's own words, in the user's language.
std::string ReasonOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return FailureText(Failure::NoSuchFile);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return FailureText(Failure::PermissionDenied);
        case ERROR_FILENAME_EXCED_RANGE: return FailureText(Failure::NameTooLong);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return FailureText(Failure::NoSpace);
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED: return FailureText(Failure::BrokenPipe);
        case ERROR_INVALID_HANDLE: return FailureText(Failure::BadDescriptor);
        case ERROR_CRC:
        case ERROR_IO_DEVICE: return FailureText(Failure::InputOutput);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return FailureText(Failure::OutOfMemory);
        default: break;
    }
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length != 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        reason.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &reason[0], size, nullptr, nullptr);
    }
    LocalFree(text);
    // Without the line end and the full stop (or the Chinese one) of a sentence.
    const std::string ideographicStop = "\xE3\x80\x82";
    for (;;) {
        if (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
            reason.pop_back();
        } else if (reason.size() >= 3 && reason.compare(reason.size() - 3, 3, ideographicStop) == 0) {
            reason.resize(reason.size() - 3);
        } else {
            break;
        }
    }
    return reason.empty() ? FormatText(_("error %s"), {std::to_string(error)}) : reason;
}

constexpr UINT brokenPipeStatus = 141;

bool IsConsole(HANDLE handle) {
    DWORD mode;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// The console input whose echo is off, and its mode before, for the Ctrl+C
// handler and the exits to restore.
HANDLE hiddenConsole = nullptr;
DWORD shownConsoleMode = 0;

void ShowTyping() {
    const HANDLE console = static_cast<HANDLE>(InterlockedExchangePointer(&hiddenConsole, nullptr));
    if (console != nullptr) SetConsoleMode(console, shownConsoleMode);
}

// Ctrl+C, Ctrl+Break, the console closed: the echo back on, then the system's
// own handling, which ends the program.
BOOL WINAPI ShowTypingAndEnd(DWORD) {
    ShowTyping();
    return FALSE;
}

void HideTyping(HANDLE console) {
    if (!GetConsoleMode(console, &shownConsoleMode)) return;
    SetConsoleCtrlHandler(ShowTypingAndEnd, TRUE);
    if (SetConsoleMode(console, shownConsoleMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
        InterlockedExchangePointer(&hiddenConsole, console);
}

class HandleSource : public ByteSource, private InputAtOffsets {
public:
    HandleSource(HANDLE handle, bool owned) : handle_(handle), owned_(owned), console_(IsConsole(handle)) {}
    ~HandleSource() override {
        if (prompted_) ShowTyping();
        if (owned_) CloseHandle(handle_);
    }
    HandleSource(const HandleSource&) = delete;
    HandleSource& operator=(const HandleSource&) = delete;

    long Read(char* buffer, std::size_t size, std::string& error) override {
        if (console_) return ReadConsole(buffer, size, error);
        Start();
        DWORD count = 0;
        const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!ReadFile(handle_, buffer, wanted, &count, nullptr)) {
            const DWORD failure = GetLastError();
            if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;  // the writer is done
            error = ReasonOf(failure);
            return -1;
        }
        return static_cast<long>(count);
    }

    // Standard input at a console asks for each line, its typing hidden.
    void Prompt(HANDLE errors) {
        prompted_ = console_;
        errors_ = errors;
    }

    bool IsTerminal() override { return console_; }

    void DiscardTyped() override {
        if (console_) FlushConsoleInputBuffer(handle_);
    }

    bool Ready() override {
        if (console_) return false;  // a person types: answer what came first
        if (GetFileType(handle_) != FILE_TYPE_PIPE) return true;
        DWORD available = 0;
        // A pipe whose writer has gone fails here: Read then sees the end.
        return !PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }

    // A file on a disk (standard input too, when it is one) is read where
    // it lies, from where its reading started.
    InputAtOffsets* AtOffsets() override {
        if (console_) return nullptr;
        Start();
        LARGE_INTEGER size;
        if (start_ < 0 || GetFileType(handle_) != FILE_TYPE_DISK || !GetFileSizeEx(handle_, &size) ||
            size.QuadPart < start_)
            return nullptr;
        size_ = static_cast<std::uint64_t>(size.QuadPart - start_);
        return this;
    }

private:
    // Notes where the reading starts: -1 where there are no offsets (a pipe).
    void Start() {
        if (started_) return;
        started_ = true;
        LARGE_INTEGER zero{}, position;
        if (GetFileType(handle_) == FILE_TYPE_DISK && SetFilePointerEx(handle_, zero, &position, FILE_CURRENT))
            start_ = position.QuadPart;
    }

    std::uint64_t Size() const override { return size_; }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::string& error) override {
        std::size_t done = 0;
        while (done < size && offset + done < size_) {
            const std::uint64_t at = static_cast<std::uint64_t>(start_) + offset + done;
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            DWORD count = 0;
            const DWORD wanted = static_cast<DWORD>(size - done < (1u << 20) ? size - done : 1u << 20);
            if (!ReadFile(handle_, buffer + done, wanted, &count, &where)) {
                const DWORD failure = GetLastError();
                if (failure == ERROR_HANDLE_EOF) break;
                error = ReasonOf(failure);
                return -1;
            }
            if (count == 0) break;
            done += count;
        }
        return static_cast<long>(done);
    }

    // What was typed, as UTF-8, after "Password: " when prompted, on
    // standard error: the echo is off from the first read to the end.
    long ReadConsole(char* buffer, std::size_t size, std::string& error) {
        if (!prompted_) return ReadTyped(buffer, size, error);
        if (!hidden_) {
            hidden_ = true;
            HideTyping(handle_);
        }
        if (lineStart_) PromptText(_("Password: "));
        const long count = ReadTyped(buffer, size, error);
        if (count > 0) lineStart_ = buffer[count - 1] == '\n';
        // The line end was not echoed either; at the end (Ctrl+Z) the prompt's line ends.
        if (count <= 0 || lineStart_) PromptText("\n");
        if (count <= 0) {
            prompted_ = false;
            ShowTyping();
        }
        return count;
    }

    void PromptText(const std::string& text);

    // Ctrl+Z at the start of a line ends the input.
    long ReadTyped(char* buffer, std::size_t size, std::string& error) {
        wchar_t typed[4096];
        DWORD count = 0;
        std::size_t wanted = size / 3;  // a UTF-16 unit makes at most 3 UTF-8 bytes
        if (wanted > sizeof typed / sizeof typed[0]) wanted = sizeof typed / sizeof typed[0];
        if (wanted == 0) wanted = 1;
        if (!ReadConsoleW(handle_, typed, static_cast<DWORD>(wanted), &count, nullptr)) {
            error = ReasonOf(GetLastError());
            return -1;
        }
        if (count == 0 || typed[0] == 0x1A) return 0;
        const int converted = WideCharToMultiByte(CP_UTF8, 0, typed, static_cast<int>(count), buffer,
                                                  static_cast<int>(size), nullptr, nullptr);
        WipeBytes(typed, count * sizeof typed[0]);  // what was typed may be a password
        return converted;
    }

    HANDLE handle_;
    bool owned_, console_;
    bool prompted_ = false, hidden_ = false, lineStart_ = true;
    HANDLE errors_ = nullptr;
    bool started_ = false;
    LONGLONG start_ = -1;
    std::uint64_t size_ = 0;
};

class HandleSink : public ByteSink {
public:
    explicit HandleSink(HANDLE handle) : handle_(handle), console_(IsConsole(handle)) {}

    bool Write(const char* bytes, std::size_t size, std::string& error) override {
        if (console_) return WriteConsole(bytes, size, error);
        while (size > 0) {
            DWORD written = 0;
            const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
            if (!WriteFile(handle_, bytes, part, &written, nullptr)) {
                const DWORD failure = GetLastError();
                // A pipe whose reader has gone (qelvo-cli -n 1000000 | head -1):
                // the end, quietly, as Linux's SIGPIPE ends a program there.
                // Windows has no such signal; the status is the one a POSIX
                // shell shows for it, 128 + 13. Windows says ERROR_NO_DATA,
                // Wine ERROR_PIPE_NOT_CONNECTED.
                if (failure == ERROR_NO_DATA || failure == ERROR_BROKEN_PIPE || failure == ERROR_PIPE_NOT_CONNECTED) {
                    ShowTyping();
                    ExitProcess(brokenPipeStatus);
                }
                error = ReasonOf(failure);
                return false;
            }
            bytes += written;
            size -= written;
        }
        return true;
    }

    bool IsTerminal() override { return console_; }

private:
    // UTF-8 to UTF-16, a sequence cut by the end of one write completed by
    // the next.
    bool WriteConsole(const char* bytes, std::size_t size, std::string& error) {
        pending_.append(bytes, size);
        const std::size_t whole = Utf8WholePrefix(pending_, pending_.size());
        if (whole == 0) return true;
        std::wstring text(whole, L'\0');
        const int units = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), &text[0],
                                              static_cast<int>(text.size()));
        // The copies are wiped once used, as the output buffer is: they may
        // hold passwords.
        const SecretString rest(pending_, whole);
        WipeBytes(&pending_[0], pending_.size());
        pending_ = rest;
        bool done = true;
        for (int shown = 0; shown < units;) {
            DWORD written = 0;
            if (!WriteConsoleW(handle_, text.data() + shown, static_cast<DWORD>(units - shown), &written, nullptr)) {
                error = ReasonOf(GetLastError());
                done = false;
                break;
            }
            shown += static_cast<int>(written);
        }
        WipeBytes(&text[0], text.size() * sizeof text[0]);
        return done;
    }

    HANDLE handle_;
    bool console_;
    SecretString pending_;  // whose old allocations, as it grows, are wiped too
};

void HandleSource::PromptText(const std::string& text) {
    HandleSink errors(errors_);
    std::string ignored;
    errors.Write(text.data(), text.size(), ignored);
}

std::wstring Wide(const std::string& text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
    return wide;
}

double SteadySeconds() { return static_cast<double>(GetTickCount64()) * 0.001; }

}  // namespace

std::unique_ptr<ByteSource> OpenInputFile(const std::string& name, std::string& error) {
    const std::wstring path = Wide(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = FailureText(Failure::IsADirectory);
        return nullptr;
    }
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ReasonOf(GetLastError());
        return nullptr;
    }
    return std::make_unique<HandleSource>(handle, true);
}

std::unique_ptr<ByteSource> StandardInput() {
    auto input = std::make_unique<HandleSource>(GetStdHandle(STD_INPUT_HANDLE), false);
    input->Prompt(GetStdHandle(STD_ERROR_HANDLE));
    return input;
}

SystemStreams::SystemStreams()
    : in_(StandardInput()),
      out_(std::make_unique<HandleSink>(GetStdHandle(STD_OUTPUT_HANDLE))),
      err_(std::make_unique<HandleSink>(GetStdHandle(STD_ERROR_HANDLE))),
      environment_{*in_, *out_, *err_, OpenInputFile, CurrentTickCount, SteadySeconds} {}

SystemStreams::~SystemStreams() = default;

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; arguments != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, &arg[0], size, nullptr, nullptr);
        args.push_back(arg);
    }
    LocalFree(arguments);
    return args;
}
