// What the fuzz targets share: a failed property stops the run with its
// message (libFuzzer reports the abort as a crash and keeps the input), and
// the sizes of the pieces an input is fed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// Piece sizes from 1 to maxSize bytes, drawn from a seed that the input
// gives, so that a kept input replays the same pieces.
class PieceSizes {
public:
    PieceSizes(std::uint32_t seed, std::size_t maxSize) : state_(seed), maxSize_(maxSize == 0 ? 1 : maxSize) {}
    std::size_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return 1 + (state_ >> 8) % maxSize_;
    }

private:
    std::uint32_t state_;
    std::size_t maxSize_;
};
