// FNV-1a, 64 bits: a quick hash to tell texts apart by (not one that holds
// against anyone choosing the texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::uint64_t Fnv1aBasis = 14695981039346656037u;

// The hash of the bytes that follow those hashed into `hash` so far.
constexpr std::uint64_t Fnv1a(std::uint64_t hash, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211u;
    }
    return hash;
}

constexpr std::uint64_t Fnv1a(std::string_view text) { return Fnv1a(Fnv1aBasis, text.data(), text.size()); }
