// Runs qelvo-cli in-process on texts in memory: standard input handed out a
// few bytes per read, as a pipe may, optionally failing at its end; an output
// that may fill up; files that exist only here. Their failures are told in
// the words of the system's streams, in the language chosen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "io/failure.h"
#include "io/io.h"

namespace cli_run {

class TextSource : public ByteSource {
public:
    // bytesPerRead 0: all at once. A non-empty failure is the reason the
    // read after the text fails with, instead of the end of the input.
    explicit TextSource(std::string text, std::size_t bytesPerRead = 0, std::string failure = "")
        : text_(std::move(text)), step_(bytesPerRead), failure_(std::move(failure)) {}

    long Read(char* buffer, std::size_t size, std::string& error) override {
        if (next_ == text_.size() && !failure_.empty()) {
            error = failure_;
            return -1;
        }
        std::size_t n = std::min(size, text_.size() - next_);
        if (step_ != 0) n = std::min(n, step_);
        std::copy_n(text_.data() + next_, n, buffer);
        next_ += n;
        return static_cast<long>(n);
    }
    bool Ready() override { return true; }

private:
    std::string text_;
    std::size_t step_, next_ = 0;
    std::string failure_;
};

class TextSink : public ByteSink {
public:
    explicit TextSink(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}

    bool Write(const char* bytes, std::size_t size, std::string& error) override {
        if (size > capacity_ - text.size()) {
            text.append(bytes, capacity_ - text.size());
            error = FailureText(Failure::NoSpace);
            return false;
        }
        text.append(bytes, size);
        return true;
    }

    std::string text;

private:
    std::size_t capacity_;
};

// Files by name; a name absent here does not exist.
inline std::map<std::string, std::string>& Files() {
    static std::map<std::string, std::string> files;
    return files;
}

inline std::unique_ptr<ByteSource> OpenFile(const std::string& name, std::string& error) {
    const auto file = Files().find(name);
    if (file == Files().end()) {
        error = FailureText(Failure::NoSuchFile);
        return nullptr;
    }
    return std::make_unique<TextSource>(file->second);
}

inline std::uint32_t FixedTick() { return 1000; }
inline double NoTime() { return 0; }

struct Result {
    int status;
    std::string out, err;
};

inline Result Run(const std::vector<std::string>& args, ByteSource& in, std::size_t outputCapacity = SIZE_MAX) {
    TextSink out(outputCapacity), err;
    CliEnvironment environment{in, out, err, OpenFile, FixedTick, NoTime};
    const int status = RunCli(args, environment);
    return {status, out.text, err.text};
}

inline Result Run(const std::vector<std::string>& args, const std::string& input = "", std::size_t bytesPerRead = 0) {
    TextSource in(input, bytesPerRead);
    return Run(args, in);
}

}  // namespace cli_run
