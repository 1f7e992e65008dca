// The random source: a 32-bit generator seeded by the tick count.
#pragma once

#include <cstdint>

// 32-bit linear congruential generator: each step is
// state := state * GeneratorMultiplier + GeneratorIncrement (modulo 2^32).
constexpr std::uint32_t GeneratorMultiplier = 1664525u;
constexpr std::uint32_t GeneratorIncrement = 1013904223u;

// The tick count that seeds the generator is 32-bit, as is its state: there
// are NumberOfTicks of each, 2^32, and the tick count wraps from LastTick to 0.
constexpr std::uint64_t NumberOfTicks = std::uint64_t{1} << 32;
constexpr std::uint32_t LastTick = 0xFFFFFFFFu;

struct FastRandom {
    std::uint32_t state = 0;
};

// The process's one generator, seeded by the dialog before every composition.
extern FastRandom fastRandom;

// state := the seed truncated toward zero, modulo 2^32. NaN and seeds whose
// truncation does not fit a signed 64-bit integer give state 0.
void Seed(FastRandom& random, double seed);

// Advances the state one step and returns it divided by 2^32: [0, 1 - 2^-32].
inline double Draw(FastRandom& random) {
    random.state = random.state * GeneratorMultiplier + GeneratorIncrement;
    return static_cast<double>(random.state) * (1.0 / 4294967296.0);
}
