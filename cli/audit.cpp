#include "cli/audit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <new>

#include "audit/auditor.h"
#include "audit/plain_words.h"
#include "audit/reason_words.h"
#include "audit/reuse.h"
#include "base/utf8.h"
#include "engine/classes.h"
#include "exports/export_reader.h"
#include "i18n/catalogue.h"
#include "io/inputs.h"
#include "io/printable.h"
#include "search/verdict.h"

std::size_t AuditHeldEntriesPerGroup = 10000;

namespace {

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Made: return "made";
        case Verdict::Possible: return "possible";
        case Verdict::Not: break;
    }
    return "not";
}

std::string ClassLetters(unsigned mask) {
    char letters[ClassLetterCount];
    return std::string(letters, WriteClassLetters(mask, letters));
}

std::string Number(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// \u00XX for a byte.
std::string UnicodeEscape(unsigned char byte) {
    const char hex[] = "0123456789abcdef";
    return std::string("\\u00") + hex[byte >> 4] + hex[byte & 15];
}

// A JSON string. The texts are UTF-8 (names are decoded by the readers); a
// byte that is no part of a well-formed sequence becomes U+FFFD, never
// another character.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            json += UnicodeEscape(byte);
        } else if (byte < 0x80) {
            json += static_cast<char>(byte);
        } else {
            const std::size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                json += "\ufffd";
            } else {
                json.append(text.data() + i, length);
                i += length - 1;
            }
        }
    }
    return json + "\"";
}

std::string JsonCounts(const AuditCounts& counts) {
    return "\"entries\": " + std::to_string(counts.entries) + ", \"made\": " + std::to_string(counts.made) +
           ", \"possible\": " + std::to_string(counts.possible) + ", \"not\": " + std::to_string(counts.notMade) +
           ", \"weak\": " + std::to_string(counts.weak) + ", \"reused\": " + std::to_string(counts.reused) +
           ", \"unreadable\": " + std::to_string(counts.unreadable) +
           ", \"not_logins\": " + std::to_string(counts.notLogins) +
           ", \"former\": {\"entries\": " + std::to_string(counts.former) +
           ", \"made\": " + std::to_string(counts.formerMade) +
           ", \"possible\": " + std::to_string(counts.formerPossible) +
           ", \"weak\": " + std::to_string(counts.formerWeak) + "}";
}

// The report for people is as wide as a terminal.
constexpr std::size_t ReportWidth = 80;

// A character of a UTF-8 text: its bytes, the columns it takes at a
// terminal (two for the wide characters of East Asian scripts), and whether
// a line may break before it without a space (before a wide character, but
// not before the punctuation that closes a phrase).
struct Character {
    std::size_t bytes, columns;
    bool breakBefore;
};

Character CharacterAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A byte that begins no well-formed sequence, or the start of one cut
    // short, shows as one U+FFFD.
    const Utf8Lead lead = Utf8LeadOf(byte);
    const std::size_t fitting = Utf8Fitting(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
    if (fitting != lead.length || fitting == 0) return {std::max<std::size_t>(fitting, 1), 1, false};
    std::uint32_t point = fitting == 1 ? byte : byte & (0x7Fu >> fitting);
    for (std::size_t k = 1; k < fitting; ++k) point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                      (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                      (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                      (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x1F300 && point <= 0x3FFFD);
    static constexpr std::uint32_t closing[] = {0x3001, 0x3002, 0x300B, 0x300D, 0x300F, 0x3011,
                                                0xFF01, 0xFF09, 0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F};
    const bool closes = std::find(std::begin(closing), std::end(closing), point) != std::end(closing);
    return {fitting, wide ? 2u : 1u, wide && !closes};
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Character character = CharacterAt(text, i);
        width += character.columns;
        i += character.bytes;
    }
    return width;
}

// The text in lines of at most ReportWidth columns, broken at spaces and
// before wide characters, the first line indented by firstIndent, the others
// by restIndent. A word longer than a line stands whole on its own.
std::string Wrapped(std::string_view text, std::size_t firstIndent, std::size_t restIndent) {
    std::string wrapped(firstIndent, ' ');
    std::size_t column = firstIndent;
    bool lineEmpty = true;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t spaces = 0;
        for (; i < text.size() && text[i] == ' '; ++i) ++spaces;
        // The piece up to the next place a line may break.
        const std::size_t start = i;
        std::size_t width = 0;
        while (i < text.size() && text[i] != ' ') {
            const Character character = CharacterAt(text, i);
            if (i > start && character.breakBefore) break;
            width += character.columns;
            i += character.bytes;
        }
        if (!lineEmpty && column + spaces + width > ReportWidth) {
            wrapped += "\n" + std::string(restIndent, ' ');
            column = restIndent;
            spaces = 0;
        }
        wrapped.append(spaces, ' ');
        wrapped.append(text, start, i - start);
        column += spaces + width;
        lineEmpty = false;
    }
    return wrapped + "\n";
}

// An entry as the report for people holds it until the end of the input:
// the finding's facts, its texts held apart (its views are empty).
struct HeldEntry {
    AuditFinding facts;
    std::string entry, username;  // each cut to KeptNameBytes by the readers
    std::string password;         // with --show-passwords only; at most KeptPasswordBytes
};

struct HeldGroup {
    // At most AuditHeldEntriesPerGroup; in blocks, so that one more never
    // needs a copy of them all.
    std::deque<HeldEntry> entries;
    std::uint64_t more = 0;  // the entries past them, only counted
};

constexpr ReportGroup reportGroups[] = {ReportGroup::ChangeNow, ReportGroup::Weak, ReportGroup::Reused,
                                        ReportGroup::Former, ReportGroup::NotMade};

// No file: one that ran out of memory before its audit began.
constexpr std::size_t NoFile = static_cast<std::size_t>(-1);

std::string JsonBool(bool value) { return value ? "true" : "false"; }

// The report: for people, the entries held in groups by what to do and
// written at the end; or JSON Lines, an object per entry as the auditor
// hands them on (once reuse is known: at the end of the input); then what
// was read of each input and the summary.
class AuditReport final : public AuditListener {
public:
    AuditReport(const Options& options, Session& session)
        : options_(options), session_(session), reserve_(new char[MemoryReserve]) {}

    void Finding(const AuditFile& file, const AuditFinding& finding) override {
        // Kept with the reserve before memory ran out, and handed on again
        // by the auditor, which still held it.
        if (finding.number == keptOnReserve_) return;
        if (options_.json) {
            if (options_.all || Reported(finding)) {
                const std::string line = JsonLine(file, finding);
                session_.output.Write(line.data(), line.size());
            }
        } else {
            Hold(finding);
        }
    }

    void Judged(const AuditFile&) override {
        ++judged_;
        ShowProgress();
    }

    void Malformed(const AuditFile& file, const Reason& reason) override {
        session_.Complain(FileLine(file.name, reason.line) + ": " +
                          ReasonText(reason, ReasonAudience::CommandLine, options_.column));
    }

    void FileDone(const AuditFile& file) override {
        if (file.state == AuditFile::State::Read) return;
        if (file.state == AuditFile::State::Failed) return session_.Complain(file.name + ": " + Printable(file.error));
        session_.Complain(FileLine(file.name, file.reason.line) + ": " +
                          ReasonText(file.reason, ReasonAudience::CommandLine, options_.column));
    }

    // The summary, after the held groups in the report for people. The file
    // outOfMemory (an index of auditor.Files(), or NoFile) was cut short
    // when memory ran out.
    void Summary(const Auditor& auditor, std::size_t outOfMemory = NoFile) {
        session_.ClearProgress();
        if (options_.json) return Write(JsonSummary(auditor, outOfMemory));
        WriteGroups(auditor);
        Write(HumanSummary(auditor, outOfMemory));
    }

    // Memory ran out while the file outOfMemory was read (NoFile: before
    // it was begun). The memory kept in reserve is given back for the
    // report, and the findings the auditor holds are taken, their reuse
    // unknown; should memory run out all the same, each entry held and not
    // yet written, the report's and the auditor's, goes out as a plain line,
    // which needs no memory. Then the entries are let go, for the summary.
    void OutOfMemory(Auditor& auditor, std::size_t outOfMemory) {
        reserve_.reset();
        try {
            auditor.HandOnHeld();
            Summary(auditor, outOfMemory);
            return;
        } catch (const std::bad_alloc&) {
        }
        if (options_.json) {
            // Written as they are taken; those the auditor still holds are lost.
            try {
                Write(JsonSummary(auditor, outOfMemory));
            } catch (const std::bad_alloc&) {
            }
            return;
        }
        WritePlainEntries(auditor);
        for (HeldGroup& held : groups_) held.entries.clear();
        try {
            Write(HumanSummary(auditor, outOfMemory));
        } catch (const std::bad_alloc&) {
        }
    }

private:
    // What JSON reports without --all: made, possible, weak or reused.
    static bool Reported(const AuditFinding& finding) {
        return finding.judgement.verdict != Verdict::Not || finding.weak || finding.reused > 0;
    }

    void Hold(const AuditFinding& finding) {
        const ReportGroup group = GroupOf(finding);
        if (group == ReportGroup::NotMade) ++others_;
        if (group == ReportGroup::NotMade && !options_.all) return;
        HeldGroup& held = groups_[static_cast<int>(group)];
        if (held.entries.size() >= AuditHeldEntriesPerGroup) {
            ++held.more;
            return;
        }
        // Held printable, as shown: written as they are should memory run out.
        const auto hold = [&] {
            HeldEntry entry{finding, Printable(std::string(finding.entry)), Printable(std::string(finding.username)),
                            options_.showPasswords ? std::string(finding.password) : std::string()};
            entry.facts.entry = entry.facts.username = entry.facts.password = {};
            held.entries.push_back(std::move(entry));
        };
        try {
            hold();
        } catch (const std::bad_alloc&) {
            // The entry found is kept with the memory in reserve, if there
            // is still some; then the reading stops.
            if (!reserve_) throw;
            reserve_.reset();
            hold();
            keptOnReserve_ = finding.number;
            throw;
        }
    }

    void Write(const std::string& text) { session_.output.Write(text.data(), text.size()); }

    // Each group with entries: its heading, its entries, a blank line.
    // What was written is counted (written_), for WritePlainEntries.
    void WriteGroups(const Auditor& auditor) {
        for (const ReportGroup group : reportGroups) {
            const HeldGroup& held = groups_[static_cast<int>(group)];
            std::size_t& written = written_[static_cast<int>(group)];
            if (held.entries.empty() && held.more == 0) continue;
            if (written == 0) Write(Wrapped(GroupHeading(group), 0, 0));
            if (group == ReportGroup::Reused) {
                // Whole, once made: should memory run out while it is made,
                // WritePlainEntries writes every entry.
                if (written < held.entries.size()) Write(ReusedText(auditor, held));
                written = held.entries.size();
            }
            for (; written < held.entries.size(); ++written) Write(EntryText(auditor, group, held.entries[written]));
            if (held.more > 0)
                Write(Wrapped(FormatText(_("and %s more; --json lists every one"), {std::to_string(held.more)}), 2, 4));
            Write("\n");
        }
    }

    // The entries held and not yet written, each as "  FILE:LINE: ENTRY",
    // in their groups' order, then those the auditor holds that a group
    // would list, without allocating: the texts are printable already, or
    // made printable on the stack, the line number too.
    void WritePlainEntries(const Auditor& auditor) {
        const std::vector<AuditFile>& files = auditor.Files();
        for (const ReportGroup group : reportGroups) {
            const HeldGroup& held = groups_[static_cast<int>(group)];
            for (std::size_t& at = written_[static_cast<int>(group)]; at < held.entries.size(); ++at) {
                const HeldEntry& entry = held.entries[at];
                WritePlainEntry(files[entry.facts.file].name, entry.facts.line, entry.entry);
            }
        }
        auditor.ForEachHeld([&](const AuditFile& file, const AuditFinding& finding) {
            if (finding.number == keptOnReserve_) return;  // written with the report's own
            if (GroupOf(finding) == ReportGroup::NotMade && !options_.all) return;
            char shown[KeptNameBytes * 4 + 8];
            WritePlainEntry(file.name, finding.line,
                            std::string_view(shown, PrintableInto(finding.entry, shown, sizeof shown)));
        });
    }

    void WritePlainEntry(const std::string& name, std::uint64_t line, std::string_view entry) {
        char number[24];
        const int digits = std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(line));
        session_.output.Write("  ", 2);
        session_.output.Write(name.data(), name.size());
        session_.output.Write(":", 1);
        session_.output.Write(number, static_cast<std::size_t>(digits));
        session_.output.Write(": ", 2);
        session_.output.Write(entry.data(), entry.size());
        session_.output.Write("\n", 1);
    }

    // FILE:LINE: ENTRY (user NAME), as every group names an entry.
    std::string HeadText(const Auditor& auditor, ReportGroup group, const HeldEntry& entry) const {
        const AuditFinding& facts = entry.facts;
        std::string head =
            FormatText(_("%s: %s"), {FileLine(auditor.Files()[facts.file].name, facts.line), Printable(entry.entry)});
        if (!entry.username.empty()) head = FormatText(_("%s (user %s)"), {head, Printable(entry.username)});
        if (facts.history && group == ReportGroup::NotMade) head = FormatText(_("%s, a former password"), {head});
        if (options_.showPasswords)
            head = FormatText(_("%s, password %s"),
                              {head, Quoted(entry.password) + (entry.password.size() < facts.length ? CutMark : "")});
        return head;
    }

    // The head, then what to know of it: when it was made, or why it is
    // weak; its other findings; with --verbose, what a strength meter says
    // and a line of its makers and E. Indented by indent, its lines below by
    // four more.
    std::string EntryText(const Auditor& auditor, ReportGroup group, const HeldEntry& entry,
                          std::size_t indent = 2) const {
        const std::string head = HeadText(auditor, group, entry);
        const AuditFinding& facts = entry.facts;
        const PasswordVerdict& judgement = facts.judgement;
        const std::size_t below = indent + 4;
        std::string text;
        if (judgement.verdict == Verdict::Made) {
            // When it was made stands on a line of its own.
            text = Wrapped(head, indent, below);
            if (MakerIdentified(judgement))
                text += Wrapped(FormatText(_("made %s"), {MadeWhenText(judgement.firstTick)}), below, below);
        } else if (facts.weak) {
            const std::string why = WeakReasonText(facts);
            const std::string line = FormatText(_("%s: %s"), {head, why});
            text = indent + DisplayWidth(line) <= ReportWidth
                       ? Wrapped(line, indent, below)
                       : Wrapped(head, indent, below) + Wrapped(why, below, below);
        } else {
            text = Wrapped(head, indent, below);
        }
        for (const std::string& also : AlsoTexts(facts, group)) text += Wrapped(also, below, below);
        if (options_.verbose) {
            const std::string meter = StrengthMeterText(facts);
            if (!meter.empty()) text += Wrapped(meter, below, below);
            text += Details(judgement, below);
        }
        return text;
    }

    // The reused group: for each password, "the same password: A, B, C",
    // then its entries, in the order of their first entries.
    std::string ReusedText(const Auditor& auditor, const HeldGroup& held) const {
        std::vector<std::size_t> order(held.entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return held.entries[a].facts.reuseGroup < held.entries[b].facts.reuseGroup;
        });
        std::string text;
        for (std::size_t first = 0; first < order.size();) {
            std::size_t end = first;
            std::vector<std::string> names;
            for (; end < order.size() &&
                   held.entries[order[end]].facts.reuseGroup == held.entries[order[first]].facts.reuseGroup;
                 ++end)
                names.push_back(Printable(held.entries[order[end]].entry));
            text += Wrapped(ReusedGroupText(names), 2, 6);
            for (; first < end; ++first) text += EntryText(auditor, ReportGroup::Reused, held.entries[order[first]], 4);
        }
        return text;
    }

    // The makers and E, exactly and in words, on one line when they fit;
    // the tick and classes only when they identify the maker.
    static std::string Details(const PasswordVerdict& judgement, std::size_t indent) {
        if (judgement.makers == 0) return Wrapped(_("no tick makes it"), indent, indent);
        const std::string makers = std::to_string(judgement.makers);
        std::string who;
        if (MakerIdentified(judgement))
            who = FormatText(_("only tick %1$s makes it, with the classes %2$s"),
                             {std::to_string(judgement.firstTick), ClassLetters(judgement.firstClassMask)});
        else if (judgement.moreMakers)
            who = FormatText(_("more than %s ticks make it"), {makers});
        else
            who = FormatText(P_("%s tick makes it", "%s ticks make it", judgement.makers), {makers});
        const std::string chance =
            FormatText(_("by chance: %1$s (E = %2$s)"),
                       {ChanceText(judgement.expectedCoincidences), Number(judgement.expectedCoincidences, "%.2g")});
        const std::string line = FormatText(_("%s; %s"), {who, chance});
        if (indent + DisplayWidth(line) <= ReportWidth) return Wrapped(line, indent, indent);
        return Wrapped(who, indent, indent) + Wrapped(chance, indent, indent);
    }

    // What was read of each input, the counts, the sentence on the others,
    // what it all comes to, and what was not judged.
    std::string HumanSummary(const Auditor& auditor, std::size_t outOfMemory) const {
        const AuditCounts totals = auditor.Totals();
        std::string text;
        const std::vector<AuditFile>& files = auditor.Files();
        for (std::size_t index = 0; index < files.size(); ++index) {
            const AuditFile& file = files[index];
            std::string line;
            if (index == outOfMemory) {
                const std::uint64_t read = file.counts.entries + file.counts.former;
                line = FormatText(P_("%s: out of memory after %s entry", "%s: out of memory after %s entries", read),
                                  {file.name, std::to_string(read)});
            } else if (file.state == AuditFile::State::Refused) {
                line = FormatText(_("%s: refused (see above)"), {file.name});
            } else if (file.state == AuditFile::State::Failed) {
                line = FormatText(_("%s: could not be read (see above)"), {file.name});
            } else {
                line = FileReadText(file);
            }
            text += Wrapped(line, 0, 4);
        }
        std::uint64_t filesNotRead = FilesNotRead(files);
        if (outOfMemory != NoFile && files[outOfMemory].state == AuditFile::State::Read) ++filesNotRead;
        for (const std::string& counts :
             CountsTexts(totals, filesNotRead, auditor.ReuseChecked(), auditor.ReuseComplete()))
            text += Wrapped(counts, 0, 4);
        if (options_.firstTick != 0 || options_.lastTick != LastTick)
            text += Wrapped(FormatText(_("Only the ticks %s to %s were searched."),
                                       {std::to_string(options_.firstTick), std::to_string(options_.lastTick)}),
                            0, 0);
        // Said under the heading of their group when --all lists them.
        if (others_ > 0 && !options_.all) text += Wrapped(GroupHeading(ReportGroup::NotMade), 0, 0);
        // Then what it all comes to: never a clean result when something
        // was not read; last, what was not judged.
        text += Wrapped(StatusText(filesNotRead, totals, ReasonsShown::Above, auditor.ReuseComplete()), 0, 0);
        return text + Wrapped(NotJudgedText(), 0, 0);
    }

    std::string JsonSummary(const Auditor& auditor, std::size_t outOfMemory) const {
        std::string text = "{\"summary\": {" + JsonCounts(auditor.Totals());
        text += ", \"ticks\": [" + std::to_string(options_.firstTick) + ", " + std::to_string(options_.lastTick) +
                "], \"estimator\": " + (Auditor::EstimatesStrength() ? "\"zxcvbn\"" : "null") +
                ", \"reuse\": {\"checked\": " + std::to_string(auditor.ReuseChecked()) +
                ", \"complete\": " + JsonBool(auditor.ReuseComplete()) + "}, \"files\": [";
        const std::vector<AuditFile>& files = auditor.Files();
        for (std::size_t index = 0; index < files.size(); ++index) {
            const AuditFile& file = files[index];
            if (index > 0) text += ", ";
            text += "{\"file\": " + JsonString(file.name) + ", \"format\": ";
            text += file.format == ExportFormat::Detect ? "null" : JsonString(ExportFormatName(file.format));
            text += ", " + JsonCounts(file.counts) + ", \"refused\": ";
            // A refusal in English and by its code, whatever the language.
            text += index == outOfMemory                   ? "\"out of memory\", \"code\": \"out-of-memory\""
                    : file.state == AuditFile::State::Read ? "null, \"code\": null"
                    : file.state == AuditFile::State::Failed
                        ? JsonString(file.error) + ", \"code\": \"read-error\""
                        : JsonString(EnglishReasonText(file.reason, options_.column)) + ", \"code\": \"" +
                              ReasonCodeName(file.reason.code) + "\"";
            text += "}";
        }
        return text + "]}}\n";
    }

    std::string JsonLine(const AuditFile& file, const AuditFinding& finding) const {
        const PasswordVerdict& judgement = finding.judgement;
        std::string line =
            std::string("{\"verdict\": \"") + VerdictName(judgement.verdict) +
            "\", \"file\": " + JsonString(file.name) +
            ", \"entry\": " + JsonString(finding.namedByLine ? "line " + std::to_string(finding.line) : finding.entry) +
            ", \"username\": " + JsonString(finding.username) + ", \"line\": " + std::to_string(finding.line) +
            ", \"length\": " + std::to_string(finding.length) + ", \"classes\": ";
        if (judgement.makers > 0) {
            line +=
                "\"" + ClassLetters(judgement.firstClassMask) + "\", \"tick\": " + std::to_string(judgement.firstTick);
        } else {
            line += "null, \"tick\": null";
        }
        line += ", \"makers\": " + std::to_string(judgement.makers) +
                ", \"chance\": " + Number(judgement.expectedCoincidences, "%.6g") +
                ", \"history\": " + JsonBool(finding.history) +
                ", \"bits\": " + (finding.estimated ? Number(finding.strength.bits, "%.1f") : "null") +
                ", \"weak\": " + JsonBool(finding.weak) +
                ", \"reused\": " + (finding.reuseChecked ? std::to_string(finding.reused) : "null");
        if (options_.showPasswords) line += ", \"password\": " + JsonString(finding.password);
        return line + "}\n";
    }

    // Entries done and entries per second, on standard error when a person
    // watches it and the audit has run past a second.
    void ShowProgress() {
        if ((judged_ & 255) != 0 || !session_.environment.err.IsTerminal()) return;
        const double now = session_.environment.seconds();
        if (started_ < 0) started_ = now;
        if (now - started_ < 1 || now - lastShown_ < 0.25) return;
        lastShown_ = now;
        session_.WriteError(
            "\rqelvo-cli: " +
            FormatText(_("%s entries, %s entries/s"),
                       {std::to_string(judged_), Number(static_cast<double>(judged_) / (now - started_), "%.0f")}) +
            "\033[K");
        session_.progressShown = true;
    }

    const Options& options_;
    Session& session_;
    HeldGroup groups_[std::size(reportGroups)];
    std::size_t written_[std::size(reportGroups)] = {};  // the entries of each group written
    std::uint64_t others_ = 0;                           // the entries of NotMade, listed or not
    // Given back when memory runs out, so that the report can be written.
    static constexpr std::size_t MemoryReserve = 64 << 10;
    std::unique_ptr<char[]> reserve_;
    // The finding held with the reserve's memory, whose number the auditor
    // may hand on again: none yet.
    std::uint64_t keptOnReserve_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t judged_ = 0;
    double started_ = -1, lastShown_ = 0;
};

// One password typed at a terminal, checked alone: the answer in the
// report's words, then its status, as the audit's (1 when Qelvo made it).
class PasswordCheck final : public AuditListener {
public:
    explicit PasswordCheck(Session& session) : session_(session) {}

    void Finding(const AuditFile&, const AuditFinding& finding) override {
        answer_ = CheckedPasswordTexts(finding);
        made_ = finding.judgement.verdict == Verdict::Made;
    }
    void Malformed(const AuditFile&, const Reason&) override {}
    // Nothing typed is said as such, not refused as an input without entries.
    void FileDone(const AuditFile& file) override {
        if (file.state == AuditFile::State::Failed) session_.Complain(file.name + ": " + Printable(file.error));
    }

    int Answer() {
        if (session_.failed) return 2;
        if (answer_.empty()) answer_ = {_("Nothing was typed: there is nothing to check.")};
        for (const std::string& line : answer_) {
            const std::string text = Wrapped(line, 0, 0);
            session_.output.Write(text.data(), text.size());
        }
        if (!session_.output.Flush()) return 2;
        return made_ ? 1 : 0;
    }

private:
    Session& session_;
    std::vector<std::string> answer_;
    bool made_ = false;
};

// A stream of the session as the readers pull it: the output is flushed
// before a read that would wait, so that a person at a terminal gets each
// answer at once; a failed output stops the reading.
class SessionSource final : public InputSource {
public:
    SessionSource(Session& session, ByteSource& source) : session_(session), source_(source) {}

    long Read(char* buffer, std::size_t size, std::string& error) override {
        if ((!source_.Ready() && !session_.output.Flush()) || session_.output.Failed()) {
            error = _("write error");
            return -1;
        }
        const long count = source_.Read(buffer, size, error);
        for (const char *at = buffer, *end = buffer + (count > 0 ? count : 0);
             (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
             ++at)
            ++lineEnds_;
        ended_ = count == 0;
        return count;
    }

    // A file is read where it lies by the readers that need that (a zip).
    InputAtOffsets* AtOffsets() override { return source_.AtOffsets(); }

    // The line the reading has come to, or 0 once the input has ended.
    std::uint64_t Line() const { return ended_ ? 0 : lineEnds_ + 1; }

private:
    Session& session_;
    ByteSource& source_;
    std::uint64_t lineEnds_ = 0;
    bool ended_ = false;
};

// The first line of a source, its line end included: what follows it in
// the same read is wiped, and the source is not read again.
class FirstLineSource final : public InputSource {
public:
    explicit FirstLineSource(InputSource& source) : source_(source) {}

    long Read(char* buffer, std::size_t size, std::string& error) override {
        if (ended_) return 0;
        const long count = source_.Read(buffer, size, error);
        if (count <= 0) return count;
        const auto* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(count)));
        if (end == nullptr) return count;
        ended_ = true;
        const long kept = end - buffer + 1;
        WipeBytes(buffer + kept, static_cast<std::size_t>(count - kept));
        return kept;
    }

private:
    InputSource& source_;
    bool ended_ = false;
};

// qelvo-cli --audit at a terminal, without files (or "-" alone) and without
// --format or --column: one password, read without echo, checked alone.
bool ChecksOnePassword(const Options& options, Session& session) {
    const bool standardInput = options.files.empty() || (options.files.size() == 1 && options.files[0] == "-");
    return standardInput && session.environment.in.IsTerminal() && options.format == ExportFormat::Detect &&
           options.column.empty();
}

int CheckOnePassword(const Options& options, Session& session, AuditSettings& settings) {
    settings.format = ExportFormat::Lines;
    // In JSON, the password's object whatever it is: it is the answer.
    Options answered = options;
    answered.all = true;
    AuditReport report(answered, session);
    PasswordCheck check(session);
    AuditListener& listener = options.json ? static_cast<AuditListener&>(report) : check;
    Auditor auditor(settings, listener);
    SessionSource whole(session, session.environment.in);
    FirstLineSource source(whole);
    auditor.Audit(_("standard input"), source);
    // Lines typed or pasted after it are not left for the next program to read.
    session.environment.in.DiscardTyped();
    auditor.Finish();
    if (!options.json) return check.Answer();
    report.Summary(auditor);
    if (!session.output.Flush() || session.failed) return 2;
    return auditor.Totals().made > 0 ? 1 : 0;
}

}  // namespace

int RunAudit(const Options& options, Session& session) {
    AuditSettings settings;
    settings.format = options.format;
    settings.column = options.column;
    settings.encoding = options.encoding;
    settings.firstTick = options.firstTick;
    settings.lastTick = options.lastTick;
    settings.keepPasswords = options.showPasswords;
    if (ChecksOnePassword(options, session)) return CheckOnePassword(options, session, settings);
    AuditReport report(options, session);
    Auditor auditor(settings, report);

    const bool whole = ForEachInput(
        options.files, session.environment, [&](const std::string& name, ByteSource* opened, const std::string& error) {
            if (opened == nullptr) {
                auditor.Unopened(name, error);
                return true;
            }
            SessionSource source(session, *opened);
            const std::size_t index = auditor.Files().size();
            // What a person types at a terminal, unless told otherwise, is a password a line.
            const bool typed = opened == &session.environment.in && opened->IsTerminal() &&
                               options.format == ExportFormat::Detect && options.column.empty();
            settings.format = typed ? ExportFormat::Lines : options.format;
            try {
                auditor.Audit(name, source);
            } catch (const std::bad_alloc&) {
                // What the reader held is freed by now: the results so far go out
                // first, then where memory ran out.
                report.OutOfMemory(auditor, index < auditor.Files().size() ? index : NoFile);
                try {
                    session.Complain(FileLine(name, source.Line()) + ": " + _("out of memory"));
                } catch (const std::bad_alloc&) {
                    session.output.Flush();
                    std::string ignored;
                    static const char message[] = "qelvo-cli: out of memory\n";
                    session.environment.err.Write(message, sizeof message - 1, ignored);
                }
                return false;
            }
            return !session.output.Failed();  // reported by the caller
        });
    if (!whole) return 2;
    try {
        auditor.Finish();
        report.Summary(auditor);
    } catch (const std::bad_alloc&) {
        // Memory ran out after the last input was read, while reuse was
        // settled or the report made: that input's audit is cut short.
        const std::size_t last = auditor.Files().empty() ? NoFile : auditor.Files().size() - 1;
        report.OutOfMemory(auditor, last);
        session.Complain((last == NoFile ? "" : auditor.Files()[last].name + ": ") + _("out of memory"));
        return 2;
    }
    if (!session.output.Flush()) return 2;
    if (session.failed || !auditor.AllRead()) return 2;
    return auditor.Totals().made > 0 ? 1 : 0;
}
