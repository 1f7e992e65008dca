// The health check's foundations on any bytes: each line a password.
// zxcvbn's estimate must be a number of bits, weak exactly under the limit,
// with a reason exactly when weak, and the same as the estimate of the
// password's first StrengthBytes bytes; the reuse finder, bounded by the first
// byte, must group the lines as comparing them whole does, up to its bound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "audit/reuse.h"
#include "audit/strength.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::size_t entryLimit = 1 + data[0] % 16;
    std::vector<std::string> lines(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(data[i]);
        }
    }

    for (const std::string& line : lines) {
        const PasswordStrength strength = EstimateStrength(line);
        Require(std::isfinite(strength.bits) && strength.bits >= 0, "the estimate is not a number of bits");
        Require(strength.weak == (strength.bits < WeakBitsLimit), "weak is not the estimate under the limit");
        Require(strength.weak == (strength.reason != WeakReason::None), "a reason without weakness, or none");
        // Whatever follows the first StrengthBytes bytes cannot change the
        // estimate, not even a byte that would continue a character cut there.
        if (line.size() > StrengthBytes)
            Require(EstimateStrength(std::string_view(line).substr(0, StrengthBytes)).bits == strength.bits,
                    "more than StrengthBytes of a password estimated");
    }

    const SipHashKey key = {{0}};
    ReuseFinder finder(key, entryLimit);
    std::map<std::string, std::vector<std::uint64_t>> sharers;
    for (std::uint64_t entry = 0; entry < lines.size(); ++entry) {
        const bool added = finder.Add(entry, lines[entry]);
        Require(added == (entry < entryLimit), "an entry compared past the bound, or refused before it");
        if (added) sharers[lines[entry]].push_back(entry);
    }
    Require(finder.Checked() == std::min<std::uint64_t>(lines.size(), entryLimit), "Checked is not how far");
    Require(finder.Complete() == (lines.size() <= entryLimit), "Complete is not whether all were compared");
    std::map<std::uint64_t, std::vector<std::uint64_t>> expected;  // by first entry
    for (const auto& [password, entries] : sharers)
        if (entries.size() > 1) expected[entries.front()] = entries;
    const std::vector<std::vector<std::uint64_t>> groups = finder.Groups();
    Require(groups.size() == expected.size(), "not one group per shared password");
    std::size_t next = 0;
    for (const auto& [first, entries] : expected)
        Require(groups[next++] == entries, "a group is not the entries of one password, in order");
    return 0;
}
