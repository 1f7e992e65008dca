// How far the all-ticks brute-force tests walk: 2^N of the 2^32 ticks (or
// generator states), N from the environment variable QELVO_BRUTE_FORCE_BITS,
// 24 to 32; every one of them when it is unset. The sanitized build, several
// times slower, sets a smaller N for its tests (CMake's QELVO_BRUTE_FORCE_BITS).
#pragma once

#include <cstdint>
#include <cstdlib>

inline int BruteForceBits() {
    const char* const text = std::getenv("QELVO_BRUTE_FORCE_BITS");
    if (!text || !*text) return 32;
    const long bits = std::strtol(text, nullptr, 10);
    return bits < 24 ? 24 : bits > 32 ? 32 : static_cast<int>(bits);
}

// The number of ticks walked, 2^BruteForceBits().
inline std::uint64_t BruteForceTicks() { return std::uint64_t{1} << BruteForceBits(); }
