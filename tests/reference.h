// Plain computations from the program's definitions, slow and obvious, that
// the unit tests and the fuzz targets hold its answers against. They share
// no code with the engine, the search or the readers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// The characters of a class set, a mask of d = 1, l = 2, u = 4, o = 8 joined
// in that order; no class makes all four.
inline std::string ClassSet(unsigned mask) {
    if ((mask & 15u) == 0) mask = 15u;
    std::string set;
    if (mask & 1u) set += "0123456789";
    if (mask & 2u) set += "abcdefghijklmnopqrstuvwxyz";
    if (mask & 4u) set += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (mask & 8u) set += "! #$%&'()*+,-./:;<=>?@[\\]^_`{|}~\"";  // not in code order
    return set;
}

// The letters of a mask in the order dluo.
inline std::string ClassLetters(unsigned mask) {
    std::string letters;
    for (unsigned bit = 0; bit < 4; ++bit)
        if (mask & (1u << bit)) letters += "dluo"[bit];
    return letters;
}

// The generator's step.
inline std::uint32_t NextState(std::uint32_t state) { return state * 1664525u + 1013904223u; }

// The state before a state: the step undone, by the inverse of the
// multiplier modulo 2^32 (Newton's iteration, which doubles the bits that
// are right at each step).
inline std::uint32_t PreviousState(std::uint32_t state) {
    std::uint32_t inverse = 1664525u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 1664525u * inverse;
    return (state - 1013904223u) * inverse;
}

// The 1-based position a state picks in a set of n characters:
// state / 2^32 * (n - 1) + 1, rounded to nearest, ties to even, in double
// precision.
inline std::size_t Position(std::uint32_t state, std::size_t n) {
    const double r = static_cast<double>(state) / 4294967296.0;
    return static_cast<std::size_t>(std::nearbyint(r * static_cast<double>(n - 1) + 1));
}

// The password of a tick: the state starts at the tick and steps before
// each character, which is the one at the position the state picks.
inline std::string Compose(std::uint32_t tick, unsigned mask, std::size_t length) {
    const std::string set = ClassSet(mask);
    std::string password;
    std::uint32_t state = tick;
    for (std::size_t i = 0; i < length; ++i) {
        state = NextState(state);
        password += set[Position(state, set.size()) - 1];
    }
    return password;
}

// The strength score, 0 to 110, of every byte of a text.
inline int Score(std::string_view text) {
    std::size_t digits = 0, lower = 0, upper = 0, other = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c >= 'a' && c <= 'z') {
            ++lower;
        } else if (c >= 'A' && c <= 'Z') {
            ++upper;
        } else {
            ++other;
        }
    }
    const std::size_t length = text.size();
    int score = length >= 26 ? 30 : length >= 16 ? 25 : length >= 8 ? 20 : length >= 4 ? 5 : 0;
    score += digits >= 3 ? 15 : static_cast<int>(digits) * 5;
    score += lower && upper ? 30 : lower || upper ? 20 : 0;
    score += other >= 2 ? 25 : other == 1 ? 10 : 0;
    const bool letters = lower || upper;
    if (letters && digits) score += 2;
    if (letters && digits && other) score += 3;
    if (lower && upper && digits && other) score += 5;
    return score;
}

// The rating text of a score, in UTF-8.
inline const char* Rating(int score) {
    static const int lowestOfBand[] = {0, 25, 50, 60, 70, 80, 90, 107};
    static const char* const texts[] = {"非常弱", "弱", "一般", "强", "非常强", "安全", "非常安全", "极度安全"};
    int band = 0;
    while (band < 7 && score >= lowestOfBand[band + 1]) ++band;
    return texts[band];
}

// The lines of one input: a line ends at "\n" or "\r\n"; a '\r' that ends the
// input is dropped, and a last line without a line end counts; one UTF-8
// byte-order mark at the start is skipped.
inline std::vector<std::string> Lines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The number of ticks out of `ticks` expected to make the text by chance:
// over the class sets searched (onlyClasses, or all 15 for 0) whose
// characters hold every byte of it, ticks / n^L for a set of n characters
// and a text of L bytes; 0 for a length outside 3 to 35.
inline double ExpectedCoincidences(std::string_view text, unsigned onlyClasses, double ticks) {
    if (text.size() < 3 || text.size() > 35) return 0;
    double expected = 0;
    for (unsigned mask = 1; mask <= 15; ++mask) {
        if (onlyClasses != 0 && mask != onlyClasses) continue;
        const std::string set = ClassSet(mask);
        if (text.find_first_not_of(set) != std::string_view::npos) continue;
        expected += ticks / std::pow(static_cast<double>(set.size()), static_cast<double>(text.size()));
    }
    return expected;
}

}  // namespace reference
