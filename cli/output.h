// qelvo-cli's standard output: one fixed buffer, written out when it is
// full or when the caller flushes it (before waiting for input, at the end).
// After a failed write nothing more is written; the reason is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "catalogue.h"
#include "io.h"

class Output {
public:
    explicit Output(ByteSink& sink) : sink_(sink) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for n more bytes (at most the buffer's size); false once a write
    // has failed.
    bool Reserve(std::size_t n) {
        if (size_ + n > sizeof buffer_) Flush();
        return error_.empty();
    }
    void Put(const char* bytes, std::size_t n) {
        std::memcpy(buffer_ + size_, bytes, n);
        size_ += n;
    }
    void Put(char byte) { buffer_[size_++] = byte; }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    // The place of n more bytes, to be written there.
    char* Append(std::size_t n) {
        char* place = buffer_ + size_;
        size_ += n;
        return place;
    }
    // Text of any length, through the buffer.
    bool Write(const char* bytes, std::size_t n) {
        while (n > 0 && Reserve(1)) {
            const std::size_t part = std::min(n, sizeof buffer_ - size_);
            Put(bytes, part);
            bytes += part;
            n -= part;
        }
        return error_.empty();
    }
    bool Flush() {
        if (size_ != 0 && error_.empty() && !sink_.Write(buffer_, size_, error_) && error_.empty())
            error_ = _("unknown error");
        size_ = 0;
        return error_.empty();
    }
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    ByteSink& sink_;
    std::string error_;
    std::size_t size_ = 0;
    char buffer_[1 << 16];
};
