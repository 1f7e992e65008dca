// How strong a password is, by the estimate of zxcvbn (zxcvbn-c): the bits
// of guessing it needs, whether that makes it weak, and why, as data that
// the front ends put into words (StrengthReasonText, audit/plain_words.h). No password is kept,
// and none appears in any text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A password under this many bits is weak: the bound of the "poor" grade of
// the estimators people know, below which an offline attack guesses it in
// hours.
constexpr double WeakBitsLimit = 40;

// Only the first StrengthBytes bytes of a password are estimated (cut at the
// start of a character). zxcvbn's work grows with the square of the length
// (it looks up every substring in its dictionaries), and a password much
// longer than anyone types would cost far more than the search for Qelvo's
// passwords. 64 bytes covers every password a person types or a generator
// makes by default, and what the export readers keep of a password. The
// estimate of a prefix is a lower bound of the whole's: a longer password is
// never called weak by its length, only when its first 64 bytes already are
// a common pattern (a repeat, a word).
constexpr std::size_t StrengthBytes = 64;

// Why a password is weak: the pattern zxcvbn found over most of it.
enum class WeakReason : std::uint8_t {
    None,             // not weak
    CommonPassword,   // the whole password is a common password or word, maybe in leet ("p@ssw0rd")
    CommonWords,      // mostly common words or names ("hunter2")
    WordsAndYear,     // words or names and a year ("zhangwei1988")
    WordsAndDate,     // words or names and a date ("mary0512")
    Date,             // mostly a date or a year
    KeyboardPattern,  // mostly keys next to each other ("zxcvfr")
    Repeat,           // mostly a repeat ("aaaaaa", "abcabc")
    Sequence,         // mostly a sequence ("abcdefg", "97531")
    Digits,           // only digits, not in a pattern ("748159")
    TooShort,         // no pattern, but too few characters for their kinds ("kf83Bw")
};

struct PasswordStrength {
    double bits = 0;  // zxcvbn's estimate, in bits
    bool weak = true;
    WeakReason reason = WeakReason::TooShort;  // None when not weak
};

// Where zxcvbn works: memory of its own for the allocations of each
// estimate, taken once, so that an estimate needs no memory from the heap
// and cannot fail for the lack of it (zxcvbn-c does not check what malloc
// gives). One for each thread that estimates; an estimate's allocations are
// served from it while it runs on that thread, every other allocation of
// the program passes through to the C library's malloc. (Under the
// sanitizers, whose malloc is their own, zxcvbn allocates from the heap.)
// zxcvbn keeps copies of the password on the stack only, none in this
// memory: the thread that estimates wipes its stack before it waits.
class StrengthWorkspace {
public:
    // Throws std::bad_alloc when there is no memory for it.
    StrengthWorkspace();
    ~StrengthWorkspace();
    StrengthWorkspace(const StrengthWorkspace&) = delete;
    StrengthWorkspace& operator=(const StrengthWorkspace&) = delete;

    // Estimates a password's first StrengthBytes bytes (up to a NUL byte,
    // where zxcvbn stops). The copy given to zxcvbn is wiped. Workspaces of
    // several threads may estimate at once: zxcvbn's dictionary is compiled
    // in, constant, and it keeps no other state.
    PasswordStrength Estimate(std::string_view password);

    struct Memory;  // in strength.cpp

private:
    Memory* memory_;
};

// The same in a workspace of the calling thread's own, made at its first
// estimate (for tests and benchmarks).
PasswordStrength EstimateStrength(std::string_view password);
