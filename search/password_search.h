// Which tick counts and class sets make a given password.
//
// A password is a function of the 32-bit tick count that seeds the generator
// and of the class set, so every (tick, set) pair that makes a text can be
// listed. The search does not walk the 2^32 ticks: it lists the lattice points
// that the generator's first states must form inside the box of state
// intervals that pick the text's characters, and checks each candidate by
// stepping the generator over the whole text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelvo_engine.h"

// Called once per match. The search holds no list of matches: each is passed
// on as it is met.
using PasswordFound = void (*)(std::uint32_t tick, unsigned classMask, void* context);

// Calls found(tick, classMask, context) once for every tick (0 to 2^32 - 1)
// and class set whose password of `length` characters is exactly
// text[0..length). onlyClasses 0 searches all 15 sets, 1 to 15 only that set
// (any other value finds nothing). Texts shorter than 3 or longer than 35
// bytes, or holding a byte that no searched set holds, find nothing.
//
// Order: class masks ascending (1 to 15); within a set, the fixed order of the
// lattice enumeration, the same on every run for the same text, but not sorted
// by tick. Returns the number of matches. No heap, no exceptions.
std::uint64_t FindPassword(const char* text, std::size_t length, unsigned onlyClasses, PasswordFound found,
                           void* context);

// The same search, limited to the ticks firstTick to lastTick inclusive
// (nothing when firstTick > lastTick). The range becomes one more side of the
// box, so a narrow range is fast too. For tests that compare with a brute
// force over a range.
std::uint64_t FindPasswordInTicks(const char* text, std::size_t length, unsigned onlyClasses, std::uint32_t firstTick,
                                  std::uint32_t lastTick, PasswordFound found, void* context);
