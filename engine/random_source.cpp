#include "engine/random_source.h"

FastRandom fastRandom;

void Seed(FastRandom& random, double seed) {
    // A float-to-integer conversion in C++ truncates whatever the rounding
    // mode; only its range has to be checked, which also rejects NaN.
    constexpr double twoTo63 = 9223372036854775808.0;
    if (!(seed < twoTo63 && seed > -twoTo63)) {
        random.state = 0;
        return;
    }
    random.state = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(seed)));
}
