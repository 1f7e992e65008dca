#include "cli/audit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>

#include "audit/auditor.h"
#include "audit/plain_words.h"
#include "audit/reason_words.h"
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
           ", \"unreadable\": " + std::to_string(counts.unreadable) +
           ", \"former\": {\"entries\": " + std::to_string(counts.former) +
           ", \"made\": " + std::to_string(counts.formerMade) +
           ", \"possible\": " + std::to_string(counts.formerPossible) + "}";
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

// An entry as the report for people holds it until the end of the input.
struct HeldEntry {
    std::size_t file;
    std::uint64_t line;
    std::string entry, username;  // each cut to KeptNameBytes by the readers
    std::string password;         // with --show-passwords only; at most KeptPasswordBytes
    std::uint64_t length;
    unsigned classes;
    bool history;
    PasswordVerdict judgement;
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

// The report: JSON Lines written as the audit makes each finding, or, for
// people, the entries held in groups by what to do and written at the end;
// then what was read of each input and the summary.
class AuditReport final : public AuditListener {
public:
    AuditReport(const Options& options, Session& session)
        : options_(options), session_(session), reserve_(new char[MemoryReserve]) {}

    void Finding(const AuditFile& file, const AuditFinding& finding) override {
        if (options_.json) {
            if (options_.all || finding.judgement.verdict != Verdict::Not) {
                const std::string line = JsonLine(file, finding);
                session_.output.Write(line.data(), line.size());
            }
        } else {
            Hold(finding);
        }
        ++findings_;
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
    // report; should it run out all the same, each entry held and not yet
    // written goes out as a plain line, which needs no memory. Then the
    // entries are let go, for the summary.
    void OutOfMemory(const Auditor& auditor, std::size_t outOfMemory) {
        reserve_.reset();
        try {
            Summary(auditor, outOfMemory);
            return;
        } catch (const std::bad_alloc&) {
        }
        if (options_.json) return;  // its lines went out as they came
        WritePlainEntries(auditor);
        for (HeldGroup& held : groups_) held.entries.clear();
        try {
            Write(HumanSummary(auditor, outOfMemory));
        } catch (const std::bad_alloc&) {
        }
    }

private:
    void Hold(const AuditFinding& finding) {
        const ReportGroup group = GroupOf(finding);
        if (group == ReportGroup::NotMade && !options_.all) return;
        HeldGroup& held = groups_[static_cast<int>(group)];
        if (held.entries.size() >= AuditHeldEntriesPerGroup) {
            ++held.more;
            return;
        }
        // Held printable, as shown: written as they are should memory run out.
        const auto hold = [&] {
            held.entries.push_back(HeldEntry{finding.file, finding.line, Printable(std::string(finding.entry)),
                                             Printable(std::string(finding.username)),
                                             options_.showPasswords ? std::string(finding.password) : std::string(),
                                             finding.length, finding.classes, finding.history, finding.judgement});
        };
        try {
            hold();
        } catch (const std::bad_alloc&) {
            // The entry found is kept with the memory in reserve, if there
            // is still some; then the reading stops.
            if (!reserve_) throw;
            reserve_.reset();
            hold();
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
            for (; written < held.entries.size(); ++written) Write(EntryText(auditor, group, held.entries[written]));
            if (held.more > 0)
                Write(Wrapped(FormatText(_("and %s more; --json lists every one"), {std::to_string(held.more)}), 2, 4));
            Write("\n");
        }
    }

    // The entries held and not yet written, each as "  FILE:LINE: ENTRY",
    // in their groups' order, without allocating: the texts are printable
    // already, the line number is made on the stack.
    void WritePlainEntries(const Auditor& auditor) {
        const std::vector<AuditFile>& files = auditor.Files();
        for (const ReportGroup group : reportGroups) {
            const HeldGroup& held = groups_[static_cast<int>(group)];
            for (std::size_t& at = written_[static_cast<int>(group)]; at < held.entries.size(); ++at) {
                const HeldEntry& entry = held.entries[at];
                char number[24];
                const int digits =
                    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(entry.line));
                const std::string& name = files[entry.file].name;
                session_.output.Write("  ", 2);
                session_.output.Write(name.data(), name.size());
                session_.output.Write(":", 1);
                session_.output.Write(number, static_cast<std::size_t>(digits));
                session_.output.Write(": ", 2);
                session_.output.Write(entry.entry.data(), entry.entry.size());
                session_.output.Write("\n", 1);
            }
        }
    }

    // FILE:LINE: ENTRY (user NAME), then what to know of it: when it was
    // made, or why it is weak; with --verbose, a line of its makers and E.
    std::string EntryText(const Auditor& auditor, ReportGroup group, const HeldEntry& entry) const {
        std::string head =
            FormatText(_("%s: %s"), {FileLine(auditor.Files()[entry.file].name, entry.line), Printable(entry.entry)});
        if (!entry.username.empty()) head = FormatText(_("%s (user %s)"), {head, Printable(entry.username)});
        if (entry.history && group == ReportGroup::NotMade) head = FormatText(_("%s, a former password"), {head});
        if (options_.showPasswords)
            head = FormatText(_("%s, password %s"),
                              {head, Quoted(entry.password) + (entry.password.size() < entry.length ? CutMark : "")});

        const PasswordVerdict& judgement = entry.judgement;
        std::string text;
        if (judgement.verdict == Verdict::Made) {
            // When it was made stands on a line of its own.
            text = Wrapped(head, 2, 6);
            if (MakerIdentified(judgement))
                text += Wrapped(FormatText(_("made %s"), {MadeWhenText(judgement.firstTick)}), 6, 6);
        } else if (judgement.verdict == Verdict::Possible) {
            const std::string why = WeaknessText(entry.length, entry.classes);
            const std::string line = FormatText(_("%s: %s"), {head, why});
            text =
                DisplayWidth(line) + 2 <= ReportWidth ? Wrapped(line, 2, 6) : Wrapped(head, 2, 6) + Wrapped(why, 6, 6);
        } else {
            text = Wrapped(head, 2, 6);
        }
        if (options_.verbose) text += Details(judgement);
        return text;
    }

    // The makers and E, exactly and in words, on one line when they fit;
    // the tick and classes only when they identify the maker.
    static std::string Details(const PasswordVerdict& judgement) {
        if (judgement.makers == 0) return Wrapped(_("no tick makes it"), 6, 6);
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
        if (6 + DisplayWidth(line) <= ReportWidth) return Wrapped(line, 6, 6);
        return Wrapped(who, 6, 6) + Wrapped(chance, 6, 6);
    }

    // What was read of each input, the counts, and the sentence on the
    // passwords Qelvo did not make.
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
        const std::uint64_t notMade = totals.notMade + totals.former - totals.formerMade - totals.formerPossible;
        if (notMade > 0 && !options_.all) text += Wrapped(GroupHeading(ReportGroup::NotMade), 0, 0);
        // Last, what it all comes to: never a clean result when something
        // was not read.
        return text + Wrapped(StatusText(filesNotRead, totals, ReasonsShown::Above, auditor.ReuseComplete()), 0, 0);
    }

    std::string JsonSummary(const Auditor& auditor, std::size_t outOfMemory) const {
        std::string text = "{\"summary\": {" + JsonCounts(auditor.Totals());
        text += ", \"ticks\": [" + std::to_string(options_.firstTick) + ", " + std::to_string(options_.lastTick) +
                "], \"files\": [";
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
        std::string line = std::string("{\"verdict\": \"") + VerdictName(judgement.verdict) +
                           "\", \"file\": " + JsonString(file.name) + ", \"entry\": " + JsonString(finding.entry) +
                           ", \"username\": " + JsonString(finding.username) +
                           ", \"line\": " + std::to_string(finding.line) +
                           ", \"length\": " + std::to_string(finding.length) + ", \"classes\": ";
        if (judgement.makers > 0) {
            line +=
                "\"" + ClassLetters(judgement.firstClassMask) + "\", \"tick\": " + std::to_string(judgement.firstTick);
        } else {
            line += "null, \"tick\": null";
        }
        line += ", \"makers\": " + std::to_string(judgement.makers) +
                ", \"chance\": " + Number(judgement.expectedCoincidences, "%.6g") +
                ", \"history\": " + (finding.history ? "true" : "false");
        if (options_.showPasswords) line += ", \"password\": " + JsonString(finding.password);
        return line + "}\n";
    }

    // Entries done and entries per second, on standard error when a person
    // watches it and the audit has run past a second.
    void ShowProgress() {
        if ((findings_ & 255) != 0 || !session_.environment.err.IsTerminal()) return;
        const double now = session_.environment.seconds();
        if (started_ < 0) started_ = now;
        if (now - started_ < 1 || now - lastShown_ < 0.25) return;
        lastShown_ = now;
        session_.WriteError(
            "\rqelvo-cli: " +
            FormatText(_("%s entries, %s entries/s"),
                       {std::to_string(findings_), Number(static_cast<double>(findings_) / (now - started_), "%.0f")}) +
            "\033[K");
        session_.progressShown = true;
    }

    const Options& options_;
    Session& session_;
    HeldGroup groups_[std::size(reportGroups)];
    std::size_t written_[std::size(reportGroups)] = {};  // the entries of each group written
    // Given back when memory runs out, so that the report can be written.
    static constexpr std::size_t MemoryReserve = 64 << 10;
    std::unique_ptr<char[]> reserve_;
    std::uint64_t findings_ = 0;
    double started_ = -1, lastShown_ = 0;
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

    // The line the reading has come to, or 0 once the input has ended.
    std::uint64_t Line() const { return ended_ ? 0 : lineEnds_ + 1; }

private:
    Session& session_;
    ByteSource& source_;
    std::uint64_t lineEnds_ = 0;
    bool ended_ = false;
};

}  // namespace

int RunAudit(const Options& options, Session& session) {
    AuditSettings settings;
    settings.format = options.format;
    settings.column = options.column;
    settings.encoding = options.encoding;
    settings.firstTick = options.firstTick;
    settings.lastTick = options.lastTick;
    settings.keepPasswords = options.showPasswords;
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
    auditor.Finish();
    report.Summary(auditor);
    if (!session.output.Flush()) return 2;
    if (session.failed || !auditor.AllRead()) return 2;
    return auditor.Totals().made > 0 ? 1 : 0;
}
