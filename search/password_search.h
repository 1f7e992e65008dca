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

#include "base/function_ref.h"
#include "engine/qelvo_engine.h"

// Called once for each match, with its tick and class mask; returns true to
// go on, false to end the search there. The search holds no list of
// matches: each is passed on as it is met.
using MatchVisitor = FunctionRef<bool(std::uint32_t tick, unsigned classMask)>;

// Calls visit(tick, classMask) for every tick from firstTick to lastTick,
// both included, and class set whose password of `length` characters is
// exactly text[0..length), until visit returns false. onlyClasses 0 searches
// all 15 sets, 1 to 15 only that set (any other value finds nothing). Texts
// shorter than MinPasswordLength or longer than MaxPasswordLength bytes, or
// holding a byte that no searched set holds, find nothing; so does a range
// with firstTick > lastTick (a range that would wrap past LastTick is two
// calls). Returns the number of calls made, the last one included. No heap,
// no exceptions.
//
// Order: class masks ascending (1 to 15); within a set, the fixed order of
// the lattice enumeration, the same on every run for the same text and
// range, but not sorted by tick. A range other than every tick becomes one
// more side of the lattice's box, so a narrow range is searched faster than
// all ticks; its matches are those of the whole range whose tick lies in it,
// in the same order of class masks but not necessarily the same order within
// a set. A visit that returns false ends the search after the same matches,
// in the same order, as one that goes on.
std::uint64_t FindPasswordInTicks(const char* text, std::size_t length, unsigned onlyClasses, std::uint32_t firstTick,
                                  std::uint32_t lastTick, MatchVisitor visit);

// The same over every tick, 0 to LastTick: for a password whose tick is not
// known.
std::uint64_t FindPassword(const char* text, std::size_t length, unsigned onlyClasses, MatchVisitor visit);
