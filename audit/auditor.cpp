#include "audit/auditor.h"

#include "engine/qelvo_engine.h"
#include "i18n/catalogue.h"

void AuditCounts::Add(const AuditCounts& other) {
    entries += other.entries;
    made += other.made;
    possible += other.possible;
    notMade += other.notMade;
    former += other.former;
    formerMade += other.formerMade;
    formerPossible += other.formerPossible;
    unreadable += other.unreadable;
    notLogins += other.notLogins;
}

unsigned ClassesOfText(std::string_view text) {
    unsigned classes = 0;
    for (char c : text) {
        const unsigned characterClass = ClassOfCharacter(c);
        if (characterClass == 0) return 0;
        classes |= characterClass;
    }
    return classes;
}

namespace {

// made outranks possible, which outranks not.
int Rank(Verdict verdict) { return verdict == Verdict::Made ? 2 : verdict == Verdict::Possible ? 1 : 0; }

}  // namespace

// Judges each entry as the reader hands it on, and counts.
class Auditor::Judge final : public ExportSink {
public:
    Judge(const AuditSettings& settings, AuditListener& listener, AuditFile& file, std::size_t index)
        : settings_(settings), listener_(listener), file_(file), index_(index) {}

    void Entry(const ExportEntry& entry) override {
        // An entry without a name is named by its line.
        if (entry.entry.empty()) lineName_ = FormatText(_("line %s"), {std::to_string(entry.line)});
        AuditFinding finding{index_,
                             entry.line,
                             entry.entry.empty() ? std::string_view(lineName_) : entry.entry,
                             entry.username,
                             entry.password,
                             entry.passwordLength,
                             entry.history,
                             0,
                             Judged(entry.password, entry.passwordLength)};
        if (!entry.alternative.empty()) {
            const PasswordVerdict other = Judged(entry.alternative, entry.alternative.size());
            if (Rank(other.verdict) > Rank(finding.judgement.verdict)) {
                finding.judgement = other;
                finding.password = entry.alternative;
                finding.length = entry.alternative.size();
            }
        }
        if (finding.length == finding.password.size()) finding.classes = ClassesOfText(finding.password);

        AuditCounts& counts = file_.counts;
        const Verdict verdict = finding.judgement.verdict;
        if (entry.history) {
            ++counts.former;
            counts.formerMade += verdict == Verdict::Made;
            counts.formerPossible += verdict == Verdict::Possible;
        } else {
            ++counts.entries;
            ++(verdict == Verdict::Made       ? counts.made
               : verdict == Verdict::Possible ? counts.possible
                                              : counts.notMade);
        }
        listener_.Finding(file_, finding);
    }

    void Malformed(const Reason& reason) override {
        ++file_.counts.unreadable;
        listener_.Malformed(file_, reason);
    }

    void NotLogin(std::uint64_t) override { ++file_.counts.notLogins; }

    void Refused(const Reason& reason) override {
        file_.state = AuditFile::State::Refused;
        file_.reason = reason;
    }

private:
    // A password that was cut is longer than any Qelvo makes: no search.
    PasswordVerdict Judged(std::string_view password, std::uint64_t length) const {
        if (length != password.size()) return PasswordVerdict{Verdict::Not, 0, false, 0, 0, 0};
        return JudgePassword(password.data(), password.size(), settings_.firstTick, settings_.lastTick);
    }

    const AuditSettings& settings_;
    AuditListener& listener_;
    AuditFile& file_;
    std::size_t index_;
    std::string lineName_;
};

Auditor::Auditor(const AuditSettings& settings, AuditListener& listener) : settings_(settings), listener_(listener) {}

const AuditFile& Auditor::Audit(const std::string& name, InputSource& source) {
    files_.emplace_back();
    AuditFile& file = files_.back();
    file.name = name;
    Judge judge(settings_, listener_, file, files_.size() - 1);
    ExportReader reader(settings_.format, settings_.column, judge);
    reader.SetNameEncoding(settings_.encoding);
    std::string error;
    if (reader.Read(source, error) == ExportReader::Outcome::Failed) {
        file.state = AuditFile::State::Failed;
        file.error = error;
    }
    file.format = reader.Format();
    listener_.FileDone(file);
    return file;
}

const AuditFile& Auditor::Unopened(const std::string& name, const std::string& error) {
    files_.emplace_back();
    AuditFile& file = files_.back();
    file.name = name;
    file.state = AuditFile::State::Failed;
    file.error = error;
    listener_.FileDone(file);
    return file;
}

AuditCounts Auditor::Totals() const {
    AuditCounts totals;
    for (const AuditFile& file : files_) totals.Add(file.counts);
    return totals;
}

bool Auditor::AllRead() const {
    for (const AuditFile& file : files_)
        if (file.state != AuditFile::State::Read || file.counts.unreadable != 0) return false;
    return true;
}
