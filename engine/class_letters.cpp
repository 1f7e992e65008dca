// The class letters of qelvo-cli's -c SET, --find's answers and the audit's
// report. A file of its own: the dialog has no use for them, so its program
// never links them.
#include "engine/classes.h"

namespace {

constexpr char Letters[ClassLetterCount + 1] = "dluo";  // bit 0 first

}  // namespace

std::size_t WriteClassLetters(unsigned classMask, char* letters) {
    std::size_t count = 0;
    for (std::size_t bit = 0; bit < ClassLetterCount; ++bit)
        if (classMask & (1u << bit)) letters[count++] = Letters[bit];
    return count;
}

bool ReadClassLetters(const char* text, std::size_t length, unsigned& classMask) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::size_t bit = 0;
        while (bit < ClassLetterCount && Letters[bit] != text[i]) ++bit;
        if (bit == ClassLetterCount) return false;
        mask |= 1u << bit;
    }
    classMask = mask;
    return true;
}
