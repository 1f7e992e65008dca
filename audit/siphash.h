// SipHash-2-4 (Aumasson and Bernstein, 2012): a keyed hash of 64 bits, fast
// on short inputs, whose values tell nothing of the input to whoever lacks
// the 128-bit key.
#pragma once

#include <cstddef>
#include <cstdint>

struct SipHashKey {
    std::uint8_t bytes[16];
};

std::uint64_t SipHash24(const SipHashKey& key, const void* data, std::size_t size) noexcept;
