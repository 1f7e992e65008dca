#include "audit.h"

#include <cstdio>
#include <memory>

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

// made outranks possible, which outranks not.
int Rank(Verdict verdict) { return verdict == Verdict::Made ? 2 : verdict == Verdict::Possible ? 1 : 0; }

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

// A JSON string. Bytes that are not UTF-8 are taken as Latin-1, so that
// any field makes valid JSON.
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
                json += UnicodeEscape(byte);
            } else {
                json.append(text.data() + i, length);
                i += length - 1;
            }
        }
    }
    return json + "\"";
}

// The length of the password a line shows: the entry's own password may be
// only the first bytes of a longer one.
std::uint64_t LengthShown(const ExportEntry& entry, std::string_view password) {
    return password.data() == entry.password.data() ? entry.passwordLength : password.size();
}

struct Counts {
    std::uint64_t entries = 0, made = 0, possible = 0, notMade = 0, unreadable = 0;
};

// Judges each entry as the reader hands it on and reports it.
class AuditReport : public ExportSink {
public:
    AuditReport(const Options& options, Session& session) : options_(options), session_(session) {}

    void Start(const std::string& name) { name_ = name; }

    void Entry(const ExportEntry& entry) override {
        PasswordVerdict judgement =
            JudgePassword(entry.password.data(), entry.password.size(), options_.firstTick, options_.lastTick);
        std::string_view password = entry.password;
        if (!entry.alternative.empty()) {
            const PasswordVerdict other = JudgePassword(entry.alternative.data(), entry.alternative.size(),
                                                        options_.firstTick, options_.lastTick);
            if (Rank(other.verdict) > Rank(judgement.verdict)) {
                judgement = other;
                password = entry.alternative;
            }
        }
        ++counts_.entries;
        ++(judgement.verdict == Verdict::Made       ? counts_.made
           : judgement.verdict == Verdict::Possible ? counts_.possible
                                                    : counts_.notMade);
        if (options_.all || judgement.verdict != Verdict::Not) {
            const std::string line =
                options_.json ? JsonLine(entry, judgement, password) : HumanLine(entry, judgement, password);
            session_.output.Write(line.data(), line.size());
        }
        ShowProgress();
    }

    void Malformed(std::uint64_t line, std::string_view reason) override {
        ++counts_.unreadable;
        session_.Complain(name_ + ":" + std::to_string(line) + ": " + Printable(std::string(reason)));
    }

    void Refused(std::string_view reason) override { session_.Complain(name_ + ": " + Printable(std::string(reason))); }

    void Summary() {
        session_.ClearProgress();
        std::string text;
        if (options_.json) {
            text = "{\"summary\": {\"entries\": " + std::to_string(counts_.entries) +
                   ", \"made\": " + std::to_string(counts_.made) +
                   ", \"possible\": " + std::to_string(counts_.possible) +
                   ", \"not\": " + std::to_string(counts_.notMade) +
                   ", \"unreadable\": " + std::to_string(counts_.unreadable) + "}}\n";
        } else {
            text = std::to_string(counts_.entries) + (counts_.entries == 1 ? " entry" : " entries") + ": " +
                   std::to_string(counts_.made) + " made by Qelvo, " + std::to_string(counts_.possible) +
                   " possible, " + std::to_string(counts_.notMade) + " not, " + std::to_string(counts_.unreadable) +
                   " unreadable\n";
            if (counts_.made > 0)
                text +=
                    "Change the passwords made by Qelvo: anyone who can guess roughly when one was made can make it "
                    "again.\n";
            if (counts_.possible > 0)
                text += "The possible ones are weak whatever made them: too short, or of too few kinds of character.\n";
        }
        session_.output.Write(text.data(), text.size());
    }

    const Counts& Totals() const { return counts_; }

private:
    // FILE:LINE: made: ENTRY (user NAME): 12 characters, classes dlu, tick T (≈ 36 d 8 h), 1 maker, E = 2.1e-05
    std::string HumanLine(const ExportEntry& entry, const PasswordVerdict& judgement, std::string_view password) const {
        const std::uint64_t length = LengthShown(entry, password);
        std::string line = name_ + ":" + std::to_string(entry.line) + ": " + VerdictName(judgement.verdict) + ": " +
                           Printable(std::string(entry.entry));
        if (!entry.username.empty()) line += " (user " + Printable(std::string(entry.username)) + ")";
        if (entry.history) line += ", a former password";
        line += ": " + std::to_string(length) + (length == 1 ? " character" : " characters");
        if (judgement.makers > 0) {
            const std::string makers = std::to_string(judgement.makers);
            line += ", classes " + ClassLetters(judgement.firstClassMask) + ", tick " +
                    std::to_string(judgement.firstTick) + " (\u2248 " + Uptime(judgement.firstTick) + "), " +
                    (judgement.moreMakers ? "more than " + makers + " makers"
                                          : makers + (judgement.makers == 1 ? " maker" : " makers")) +
                    ", E = " + Number(judgement.expectedCoincidences, "%.2g");
        }
        if (options_.showPasswords)
            line += ", password " + Quoted(std::string(password)) + (length > password.size() ? "\u2026" : "");
        return line + "\n";
    }

    std::string JsonLine(const ExportEntry& entry, const PasswordVerdict& judgement, std::string_view password) const {
        const std::uint64_t length = LengthShown(entry, password);
        std::string line =
            std::string("{\"verdict\": \"") + VerdictName(judgement.verdict) + "\", \"file\": " + JsonString(name_) +
            ", \"entry\": " + JsonString(entry.entry) + ", \"username\": " + JsonString(entry.username) +
            ", \"line\": " + std::to_string(entry.line) + ", \"length\": " + std::to_string(length) + ", \"classes\": ";
        if (judgement.makers > 0) {
            line +=
                "\"" + ClassLetters(judgement.firstClassMask) + "\", \"tick\": " + std::to_string(judgement.firstTick);
        } else {
            line += "null, \"tick\": null";
        }
        line += ", \"makers\": " + std::to_string(judgement.makers) +
                ", \"chance\": " + Number(judgement.expectedCoincidences, "%.6g") +
                ", \"history\": " + (entry.history ? "true" : "false");
        if (options_.showPasswords) line += ", \"password\": " + JsonString(password);
        return line + "}\n";
    }

    // Entries done and entries per second, on standard error when a person
    // watches it and the audit has run past a second.
    void ShowProgress() {
        if ((counts_.entries & 255) != 0 || !session_.environment.err.IsTerminal()) return;
        const double now = session_.environment.seconds();
        if (started_ < 0) started_ = now;
        if (now - started_ < 1 || now - lastShown_ < 0.25) return;
        lastShown_ = now;
        session_.WriteError("\rqelvo-cli: " + std::to_string(counts_.entries) + " entries, " +
                            Number(static_cast<double>(counts_.entries) / (now - started_), "%.0f") +
                            " entries/s\033[K");
        session_.progressShown = true;
    }

    const Options& options_;
    Session& session_;
    std::string name_;
    Counts counts_;
    double started_ = -1, lastShown_ = 0;
};

// Each input through an export reader of its own.
struct AuditInput {
    const Options& options;
    Session& session;
    AuditReport& report;
    std::unique_ptr<ExportReader> reader;
    bool refused = false;

    void Start(const std::string& name) {
        report.Start(name);
        reader = std::make_unique<ExportReader>(options.format, options.column, report);
        refused = false;
    }
    bool Feed(const char* bytes, std::size_t count) {
        if (!refused && !reader->Feed(bytes, count)) refused = true;  // the rest of a refused input is skipped
        return !session.output.Failed();
    }
    bool Finish() {
        if (!refused) reader->Finish();
        return !session.output.Failed();
    }
};

}  // namespace

int RunAudit(const Options& options, Session& session) {
    AuditReport report(options, session);
    AuditInput input{options, session, report, nullptr};
    if (ReadInputs(session, options.files, input)) report.Summary();
    if (!session.output.Flush()) return 2;  // reported by the caller
    if (session.failed) return 2;
    return report.Totals().made > 0 ? 1 : 0;
}
