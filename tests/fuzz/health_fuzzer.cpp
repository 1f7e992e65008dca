// The health check on any bytes: each line a password. zxcvbn's estimate
// must be a number of bits, weak exactly under the limit, with a reason
// exactly when weak, and the same as the estimate of the password's first
// StrengthBytes bytes; the reuse finder, bounded by the first byte, must group
// the lines as comparing them whole does, up to its bound. Then the same lines
// audited as a list, the estimates on the auditor's thread and its held
// findings bounded by the first byte too: every entry handed on once, in
// order; weak exactly when the estimate is under the limit or the verdict
// possible; reused and its group as comparing what the reader keeps of each
// checked password and its length does; the counts as the findings say.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "audit/auditor.h"
#include "audit/reuse.h"
#include "audit/strength.h"
#include "fuzz_check.h"

namespace {

// A source of the lines as they are.
class TextSource final : public InputSource {
public:
    explicit TextSource(const std::string& text) : text_(text) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        const std::size_t n = std::min(size, text_.size() - next_);
        std::copy_n(text_.data() + next_, n, buffer);
        next_ += n;
        return static_cast<long>(n);
    }

private:
    const std::string& text_;
    std::size_t next_ = 0;
};

struct Seen {
    std::uint64_t number, length, reused, reuseGroup;
    std::string kept;
    bool history, estimated, weak, strengthWeak, reuseChecked;
    double bits;
    Verdict verdict;
    WeakReason reason;
};

class Collector final : public AuditListener {
public:
    std::vector<Seen> seen;
    void Finding(const AuditFile&, const AuditFinding& finding) override {
        seen.push_back({finding.number, finding.length, finding.reused, finding.reuseGroup,
                        std::string(finding.password), finding.history, finding.estimated, finding.weak,
                        finding.strength.weak, finding.reuseChecked, finding.strength.bits, finding.judgement.verdict,
                        finding.strength.reason});
    }
    void Malformed(const AuditFile&, const Reason&) override {}
    void FileDone(const AuditFile&) override {}
};

void CheckAudit(const std::string& text, std::size_t heldBytes) {
    AuditSettings settings;
    settings.format = ExportFormat::Lines;
    settings.keepPasswords = true;
    Collector collector;
    Auditor auditor(settings, collector, heldBytes);
    TextSource source(text);
    auditor.Audit("fuzz", source);
    auditor.Finish();
    const std::vector<Seen>& seen = collector.seen;
    const AuditCounts totals = auditor.Totals();
    Require(seen.size() == totals.entries + totals.former, "not every entry handed on once");
    std::map<std::pair<std::string, std::uint64_t>, std::vector<std::uint64_t>> sharers;
    std::uint64_t weak = 0, reused = 0, checked = 0;
    bool everyChecked = true;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& entry = seen[i];
        Require(entry.number == i, "entries handed on out of order");
        Require(entry.estimated == (entry.length > 0), "an estimate missing, or made of no password");
        Require(!entry.estimated || (std::isfinite(entry.bits) && entry.bits >= 0), "the estimate is not bits");
        Require(entry.strengthWeak == (entry.estimated && entry.bits < WeakBitsLimit), "weak by the estimate wrongly");
        Require(entry.strengthWeak == (entry.estimated && entry.reason != WeakReason::None),
                "a reason without weakness");
        Require(entry.weak == (entry.strengthWeak || entry.verdict == Verdict::Possible), "weak is not the two tests");
        weak += entry.weak && !entry.history;
        if (!entry.history && entry.length > 0) {
            if (entry.reuseChecked) {
                sharers[{entry.kept, entry.length}].push_back(entry.number);
                ++checked;
            } else {
                everyChecked = false;
            }
        }
    }
    Require(auditor.ReuseChecked() == checked, "ReuseChecked is not how many were compared");
    Require(auditor.ReuseComplete() == everyChecked, "ReuseComplete is not whether all were compared");
    for (const Seen& entry : seen) {
        if (!entry.reuseChecked) {
            Require(entry.reused == 0, "reused without being compared");
            continue;
        }
        const std::vector<std::uint64_t>& same = sharers[{entry.kept, entry.length}];
        Require(entry.reused == same.size() - 1, "reused is not how many others have the password");
        Require(entry.reused == 0 || entry.reuseGroup == same.front(), "the group is not the first entry's");
        reused += entry.reused > 0;
    }
    Require(totals.weak == weak, "the count of weak passwords");
    Require(totals.reused == reused, "the count of reused passwords");
}

}  // namespace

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

    // Held findings of a chunk of texts (64 KiB) and 0 to 31 KiB of findings
    // (about a hundred bytes each): some inputs fill them, and reuse is then
    // settled part of the way.
    CheckAudit(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
               static_cast<std::size_t>(64 + data[0] % 32) << 10);
    return 0;
}
