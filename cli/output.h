// qelvo-cli's standard output: one fixed buffer, written out when it is
// full or when the caller flushes it (before waiting for input, at the end).
// After a failed write nothing more is written; the reason is kept. The
// buffer is secret memory, since it holds passwords (with --show-passwords,
// and --find's answers): what it held is wiped once written out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/secret_memory.h"
#include "i18n/catalogue.h"
#include "io/io.h"

class Output {
public:
    static constexpr std::size_t Capacity = 1 << 16;

    explicit Output(ByteSink& sink) : sink_(sink), buffer_(Capacity) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for n more bytes (at most the buffer's size); false once a write
    // has failed.
    bool Reserve(std::size_t n) {
        if (size_ + n > Capacity) Flush();
        return error_.empty();
    }
    void Put(const char* bytes, std::size_t n) {
        std::memcpy(buffer_.Data() + size_, bytes, n);
        size_ += n;
    }
    void Put(char byte) { buffer_.Data()[size_++] = byte; }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    // The place of n more bytes, to be written there.
    char* Append(std::size_t n) {
        char* place = buffer_.Data() + size_;
        size_ += n;
        return place;
    }
    // Text of any length, through the buffer.
    bool Write(const char* bytes, std::size_t n) {
        while (n > 0 && Reserve(1)) {
            const std::size_t part = std::min(n, Capacity - size_);
            Put(bytes, part);
            bytes += part;
            n -= part;
        }
        return error_.empty();
    }
    bool Flush() {
        if (size_ != 0 && error_.empty() && !sink_.Write(buffer_.Data(), size_, error_) && error_.empty())
            error_ = _("unknown error");
        WipeBytes(buffer_.Data(), size_);
        size_ = 0;
        return error_.empty();
    }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    ByteSink& sink_;
    std::string error_;
    std::size_t size_ = 0;
    SecretBuffer buffer_;  // wiped whole when released
};
