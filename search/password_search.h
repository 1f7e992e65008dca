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
// (any other value finds nothing). Texts shorter than MinPasswordLength or
// longer than MaxPasswordLength bytes, or holding a byte that no searched set
// holds, find nothing.
//
// Order: class masks ascending (1 to 15); within a set, the fixed order of the
// lattice enumeration, the same on every run for the same text, but not sorted
// by tick. Returns the number of matches. No heap, no exceptions.
std::uint64_t FindPassword(const char* text, std::size_t length, unsigned onlyClasses, PasswordFound found,
                           void* context);

// The same search over the ticks firstTick to lastTick only, both included:
// for a password whose tick is roughly known (the machine's uptime when it
// was made). Finds nothing when firstTick > lastTick; a range that would wrap
// past 2^32 - 1 is two calls. The whole range, 0 to 2^32 - 1, is exactly
// FindPassword, in the same order. Any other range becomes one more side of
// the lattice's box, so a narrow range is searched faster than all ticks, and
// its matches are those of FindPassword whose tick lies in the range, in the
// same order of class masks but not necessarily the same order within a set.
std::uint64_t FindPasswordInTicks(const char* text, std::size_t length, unsigned onlyClasses, std::uint32_t firstTick,
                                  std::uint32_t lastTick, PasswordFound found, void* context);

// Called once per match; returns true to go on, false to end the search
// there.
using KeepSearching = bool (*)(std::uint32_t tick, unsigned classMask, void* context);

// FindPasswordInTicks that ends at the first call of found that returns
// false, as a caller does that only counts up to a limit or wants the first
// match. The matches, and their order, are those of FindPasswordInTicks up to
// that call. Returns the number of calls made, the last one included.
std::uint64_t FindPasswordWhile(const char* text, std::size_t length, unsigned onlyClasses, std::uint32_t firstTick,
                                std::uint32_t lastTick, KeepSearching found, void* context);
