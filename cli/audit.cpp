#include "audit.h"

#include <cstdio>
#include <memory>

#include "auditor.h"
#include "catalogue.h"
#include "export_reader.h"
#include "verdict.h"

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
    std::string letters;
    for (unsigned bit = 0; bit < 4; ++bit)
        if (mask & (1u << bit)) letters += "dluo"[bit];
    return letters;
}

// A tick read as the time since the last full start: "36 d 8 h".
std::string Uptime(std::uint32_t tick) {
    const std::uint32_t seconds = tick / 1000, minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    if (days > 0) return std::to_string(days) + " d " + std::to_string(hours % 24) + " h";
    if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
    if (minutes > 0) return std::to_string(minutes) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds) + " s";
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
            // The length of a well-formed UTF-8 sequence starting here, or 0.
            std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                                 : byte >= 0xE0 && byte <= 0xEF ? 3
                                 : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                                : 0;
            for (std::size_t k = 1; k < length; ++k)
                if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
            if (length == 3) {
                const auto second = static_cast<unsigned char>(text[i + 1]);
                if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second >= 0xA0)) length = 0;
            } else if (length == 4) {
                const auto second = static_cast<unsigned char>(text[i + 1]);
                if ((byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second >= 0x90)) length = 0;
            }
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

// The name of the format a file was read as, for people.
std::string FormatTitle(ExportFormat format) {
    const ExportFormatInfo* row = ExportFormatRow(format);
    return row ? _(row->title) : _("unknown format");
}

// Writes each finding as the audit makes it, then what was read of each
// input and the summary.
class AuditReport final : public AuditListener {
public:
    AuditReport(const Options& options, Session& session) : options_(options), session_(session) {}

    void Finding(const AuditFile& file, const AuditFinding& finding) override {
        if (options_.all || finding.judgement.verdict != Verdict::Not) {
            const std::string line = options_.json ? JsonLine(file, finding) : HumanLine(file, finding);
            session_.output.Write(line.data(), line.size());
        }
        ++findings_;
        ShowProgress();
    }

    void Malformed(const AuditFile& file, std::uint64_t line, std::string_view reason) override {
        session_.Complain(file.name + ":" + std::to_string(line) + ": " + Printable(std::string(reason)));
    }

    void FileDone(const AuditFile& file) override {
        if (file.state == AuditFile::State::Read) return;
        std::string where = file.name;
        if (file.line > 0) where += ":" + std::to_string(file.line);
        session_.Complain(where + ": " + Printable(file.reason));
    }

    void Summary(const Auditor& auditor) {
        session_.ClearProgress();
        const AuditCounts totals = auditor.Totals();
        std::string text;
        if (options_.json) {
            text = "{\"summary\": {" + JsonCounts(totals);
            text += ", \"ticks\": [" + std::to_string(options_.firstTick) + ", " + std::to_string(options_.lastTick) +
                    "], \"files\": [";
            bool first = true;
            for (const AuditFile& file : auditor.Files()) {
                if (!first) text += ", ";
                first = false;
                text += "{\"file\": " + JsonString(file.name) + ", \"format\": ";
                text += file.format == ExportFormat::Detect ? "null" : JsonString(ExportFormatName(file.format));
                text += ", " + JsonCounts(file.counts) + ", \"refused\": ";
                text += file.state == AuditFile::State::Read ? "null" : JsonString(file.reason);
                text += "}";
            }
            text += "]}}\n";
        } else {
            for (const AuditFile& file : auditor.Files()) {
                if (file.state != AuditFile::State::Read) continue;
                text += FormatText(_("%s: %s, %s"), {file.name, FormatTitle(file.format),
                                                     FormatText(P_("%s entry", "%s entries", file.counts.entries),
                                                                {std::to_string(file.counts.entries)})});
                if (file.counts.former > 0)
                    text += FormatText(P_(" (%s former password)", " (%s former passwords)", file.counts.former),
                                       {std::to_string(file.counts.former)});
                text += "\n";
            }
            text += FormatText(
                P_("%s entry: %s made by Qelvo, %s possible, %s not, %s unreadable",
                   "%s entries: %s made by Qelvo, %s possible, %s not, %s unreadable", totals.entries),
                {std::to_string(totals.entries), std::to_string(totals.made), std::to_string(totals.possible),
                 std::to_string(totals.notMade), std::to_string(totals.unreadable)});
            text += "\n";
            if (totals.former > 0) {
                text += FormatText(P_("%s former password: %s made by Qelvo, %s possible",
                                      "%s former passwords: %s made by Qelvo, %s possible", totals.former),
                                   {std::to_string(totals.former), std::to_string(totals.formerMade),
                                    std::to_string(totals.formerPossible)});
                text += "\n";
            }
            if (options_.firstTick != 0 || options_.lastTick != 0xFFFFFFFFu)
                text += FormatText(_("Only the ticks %s to %s were searched.\n"),
                                   {std::to_string(options_.firstTick), std::to_string(options_.lastTick)});
            if (totals.made > 0)
                text +=
                    _("Change the passwords made by Qelvo: anyone who can guess roughly when one was made can "
                      "make it again.\n");
            if (totals.formerMade > 0)
                text += _("Former passwords made by Qelvo: change them wherever you still use them.\n");
            if (totals.possible > 0)
                text +=
                    _("The possible ones are weak whatever made them: too short, or of too few kinds of "
                      "character.\n");
        }
        session_.output.Write(text.data(), text.size());
    }

private:
    // FILE:LINE: made: ENTRY (user NAME): 12 characters, classes dlu, tick T (≈ 36 d 8 h), 1 maker, E = 2.1e-05
    std::string HumanLine(const AuditFile& file, const AuditFinding& finding) const {
        const PasswordVerdict& judgement = finding.judgement;
        std::string line = file.name + ":" + std::to_string(finding.line) + ": " + VerdictName(judgement.verdict) +
                           ": " + Printable(std::string(finding.entry));
        if (!finding.username.empty()) line += " (user " + Printable(std::string(finding.username)) + ")";
        if (finding.history) line += ", a former password";
        line += ": " + std::to_string(finding.length) + (finding.length == 1 ? " character" : " characters");
        if (judgement.makers > 0) {
            const std::string makers = std::to_string(judgement.makers);
            line += ", classes " + ClassLetters(judgement.firstClassMask) + ", tick " +
                    std::to_string(judgement.firstTick) + " (\u2248 " + Uptime(judgement.firstTick) + "), " +
                    (judgement.moreMakers ? "more than " + makers + " makers"
                                          : makers + (judgement.makers == 1 ? " maker" : " makers")) +
                    ", E = " + Number(judgement.expectedCoincidences, "%.2g");
        }
        if (options_.showPasswords) {
            line += ", password " + Quoted(std::string(finding.password));
            if (finding.password.size() < finding.length) line += CutMark;
        }
        return line + "\n";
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
        return source_.Read(buffer, size, error);
    }

private:
    Session& session_;
    ByteSource& source_;
};

}  // namespace

int RunAudit(const Options& options, Session& session) {
    AuditSettings settings;
    settings.format = options.format;
    settings.column = options.column;
    settings.encoding = options.encoding;
    settings.firstTick = options.firstTick;
    settings.lastTick = options.lastTick;
    AuditReport report(options, session);
    Auditor auditor(settings, report);

    static const std::vector<std::string> standardInputOnly = {"-"};
    for (const std::string& file : options.files.empty() ? standardInputOnly : options.files) {
        const bool standardInput = file == "-";
        const std::string name = standardInput ? _("standard input") : Printable(file);
        std::string error;
        std::unique_ptr<ByteSource> opened;
        if (!standardInput && !(opened = session.environment.openFile(file, error))) {
            auditor.Unopened(name, error);
            continue;
        }
        SessionSource source(session, standardInput ? session.environment.in : *opened);
        auditor.Audit(name, source);
        if (session.output.Failed()) return 2;  // reported by the caller
    }
    report.Summary(auditor);
    if (!session.output.Flush()) return 2;
    if (session.failed || !auditor.AllRead()) return 2;
    return auditor.Totals().made > 0 ? 1 : 0;
}
