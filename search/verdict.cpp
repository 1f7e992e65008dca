#include "search/verdict.h"

#include <cmath>

#include "engine/qelvo_engine.h"
#include "search/password_search.h"

double ExpectedCoincidences(const char* text, std::size_t length) {
    if (text == nullptr || length < static_cast<std::size_t>(MinPasswordLength) ||
        length > static_cast<std::size_t>(MaxPasswordLength))
        return 0;
    // The classes the text needs; a set holds the text when it has them all.
    unsigned needed = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned characterClass = ClassOfCharacter(text[i]);
        if (characterClass == 0) return 0;
        needed |= characterClass;
    }
    double expected = 0;
    for (unsigned mask = 1; mask <= AllClasses; ++mask)
        if ((mask & needed) == needed)
            expected += static_cast<double>(NumberOfTicks) /
                        std::pow(static_cast<double>(SelectCharacters(mask).size), static_cast<double>(length));
    return expected;
}

Verdict VerdictFor(bool someTickMakes, double expectedCoincidences) {
    if (!someTickMakes) return Verdict::Not;
    return expectedCoincidences < MadeChanceLimit ? Verdict::Made : Verdict::Possible;
}

PasswordVerdict JudgePassword(const char* text, std::size_t length, std::uint32_t firstTick, std::uint32_t lastTick) {
    PasswordVerdict verdict{Verdict::Not, 0, false, 0, 0, 0};
    // Keeps the first maker and counts up to the limit; one maker more only
    // shows that there are more.
    FindPasswordInTicks(text, length, 0, firstTick, lastTick, [&verdict](std::uint32_t tick, unsigned classMask) {
        if (verdict.makers == MakerCountLimit) {
            verdict.moreMakers = true;
            return false;
        }
        if (verdict.makers == 0) {
            verdict.firstTick = tick;
            verdict.firstClassMask = classMask;
        }
        ++verdict.makers;
        return true;
    });
    if (firstTick <= lastTick) {
        const double ticksSearched = static_cast<double>(lastTick - firstTick) + 1;
        verdict.expectedCoincidences =
            ExpectedCoincidences(text, length) * (ticksSearched / static_cast<double>(NumberOfTicks));
    }
    verdict.verdict = VerdictFor(verdict.makers != 0, verdict.expectedCoincidences);
    return verdict;
}
