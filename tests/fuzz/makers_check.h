// The property that makes a `made` verdict true: every tick and class set
// that the search names for a text make that text, by a plain composition
// from the definitions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reference.h"
#include "search/password_search.h"

namespace makers_check {

// Counts the makers the search names, each checked.
struct Search {
    std::string_view text;
    std::uint64_t calls = 0;

    bool operator()(std::uint32_t tick, unsigned classMask) {
        ++calls;
        Require(classMask >= 1 && classMask <= 15, "the search named no class set");
        if (reference::Compose(tick, classMask, text.size()) != text)
            Fail("the search named tick " + std::to_string(tick) + ", classes " + reference::ClassLetters(classMask) +
                 ", which do not make the text");
        return true;
    }
};

// Searches every tick and set for the text, when few enough ticks are
// expected to make it by chance that it would be `made` (under 0.001);
// returns whether it searched.
inline bool CheckMadeCandidate(std::string_view text) {
    const double expected = reference::ExpectedCoincidences(text, 0, 4294967296.0);
    if (!(expected > 0 && expected < 0.001)) return false;
    Search search{text};
    const std::uint64_t count = FindPassword(text.data(), text.size(), 0, search);
    Require(count == search.calls, "the search's count is not the number of makers it named");
    return true;
}

}  // namespace makers_check
