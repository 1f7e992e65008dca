#include "audit/plain_words.h"

#include <cmath>

#include "audit/reuse.h"
#include "engine/qelvo_engine.h"
#include "i18n/catalogue.h"

namespace {

std::string Count(std::uint64_t n) { return std::to_string(n); }

// The class sets a password may be made with: the masks 1 to AllClasses.
constexpr unsigned ClassSets = AllClasses;

std::string Days(std::uint64_t n) { return FormatText(P_("%s day", "%s days", n), {Count(n)}); }
std::string Hours(std::uint64_t n) { return FormatText(P_("%s hour", "%s hours", n), {Count(n)}); }
std::string Minutes(std::uint64_t n) { return FormatText(P_("%s minute", "%s minutes", n), {Count(n)}); }
std::string Seconds(std::uint64_t n) { return FormatText(P_("%s second", "%s seconds", n), {Count(n)}); }

}  // namespace

std::string MadeWhenText(std::uint32_t tick) {
    const std::uint64_t seconds = tick / 1000, minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    std::string larger, smaller;  // the two largest units; the smaller one left out when 0
    if (days > 0) {
        larger = Days(days);
        if (hours % 24 != 0) smaller = Hours(hours % 24);
    } else if (hours > 0) {
        larger = Hours(hours);
        if (minutes % 60 != 0) smaller = Minutes(minutes % 60);
    } else if (minutes > 0) {
        larger = Minutes(minutes);
        if (seconds % 60 != 0) smaller = Seconds(seconds % 60);
    } else if (seconds > 0) {
        larger = Seconds(seconds);
    } else {
        return _("less than a second after the computer last started");
    }
    if (smaller.empty()) return FormatText(_("about %s after the computer last started"), {larger});
    return FormatText(_("about %1$s %2$s after the computer last started"), {larger, smaller});
}

std::string WeaknessText(std::uint64_t length, unsigned classes) {
    // A text of one class may be a single character; one of several classes
    // has at least two.
    const char* pattern = nullptr;
    switch (classes) {
        case DigitClass: pattern = P_("%s digit", "%s digits", length); break;
        case LowerClass: pattern = P_("%s lowercase letter", "%s lowercase letters", length); break;
        case UpperClass: pattern = P_("%s uppercase letter", "%s uppercase letters", length); break;
        case OtherClass: pattern = P_("%s other character", "%s other characters", length); break;
        case DigitClass | LowerClass: pattern = _("%s lowercase letters and digits"); break;
        case DigitClass | UpperClass: pattern = _("%s uppercase letters and digits"); break;
        case LowerClass | UpperClass: pattern = _("%s letters"); break;
        case DigitClass | LowerClass | UpperClass: pattern = _("%s letters and digits"); break;
        case DigitClass | OtherClass: pattern = _("%s digits and other characters"); break;
        case LowerClass | OtherClass: pattern = _("%s lowercase letters and other characters"); break;
        case DigitClass | LowerClass | OtherClass:
            pattern = _("%s lowercase letters, digits and other characters");
            break;
        case UpperClass | OtherClass: pattern = _("%s uppercase letters and other characters"); break;
        case DigitClass | UpperClass | OtherClass:
            pattern = _("%s uppercase letters, digits and other characters");
            break;
        case LowerClass | UpperClass | OtherClass: pattern = _("%s letters and other characters"); break;
        case DigitClass | LowerClass | UpperClass | OtherClass:
            pattern = _("%s letters, digits and other characters");
            break;
        default: pattern = P_("%s character", "%s characters", length); break;
    }
    return FormatText(pattern, {Count(length)});
}

std::string ChanceText(double expectedCoincidences) {
    const double e = expectedCoincidences;
    if (!(e > 0)) return _("none");
    if (e < 0.5) {
        // One in how many: plainly below a thousand, else as a power of ten.
        const double odds = 1 / e;
        double shown = odds < 100 ? std::round(odds) : std::round(odds / 10) * 10;
        if (shown < 1000) return FormatText(_("about 1 in %s"), {Count(static_cast<std::uint64_t>(shown))});
        shown = std::round(std::log10(odds));
        return FormatText(_("about 1 in %s"), {"10^" + Count(static_cast<std::uint64_t>(shown))});
    }
    if (e < 99.5) {
        const auto ticks = static_cast<std::uint64_t>(std::llround(e));
        return FormatText(P_("about %s tick", "about %s ticks", ticks), {Count(ticks)});
    }
    if (e < 1e3) return _("hundreds of ticks");
    if (e < 1e6) return _("thousands of ticks");
    if (e < 1e9) return _("millions of ticks");
    return _("billions of ticks");
}

bool MakerIdentified(const PasswordVerdict& judgement) {
    return judgement.verdict == Verdict::Made && judgement.makers == 1 && !judgement.moreMakers &&
           judgement.expectedCoincidences < MadeChanceLimit;
}

ReportGroup GroupOf(const AuditFinding& finding) {
    const bool made = finding.judgement.verdict == Verdict::Made;
    if (finding.history) return made || finding.weak ? ReportGroup::Former : ReportGroup::NotMade;
    if (made) return ReportGroup::ChangeNow;
    if (finding.weak) return ReportGroup::Weak;
    if (finding.reused > 0) return ReportGroup::Reused;
    return ReportGroup::NotMade;
}

std::string GroupHeading(ReportGroup group) {
    const bool estimated = Auditor::EstimatesStrength();
    switch (group) {
        case ReportGroup::ChangeNow:
            return _("Change these now — made by Qelvo: whoever guesses roughly when can remake them.");
        case ReportGroup::Weak:
            if (estimated)
                return _(
                    "Weak — under 40 bits by zxcvbn's estimate, or too short for their kinds of character: "
                    "change them.");
            return _("Weak whatever made them — too short or too few kinds of character: change them.");
        case ReportGroup::Reused: return _("Reused — one password in several entries: give each entry its own.");
        case ReportGroup::Former:
            return _("Former passwords made by Qelvo or weak: change them wherever you still use them.");
        case ReportGroup::NotMade: break;
    }
    if (estimated)
        return _(
            "The others: not made by Qelvo, not reused, and 40 bits or more by zxcvbn's estimate, which is "
            "a guess at their strength, not a promise.");
    return _("The others: not made by Qelvo and not reused; that says nothing else about their strength.");
}

std::string WeakReasonText(const AuditFinding& finding) {
    if (!finding.weak) return {};
    if (finding.estimated && finding.strength.weak)
        return StrengthReasonText(finding.strength.reason, finding.length, finding.classes);
    return WeaknessText(finding.length, finding.classes);
}

std::string StrengthReasonText(WeakReason reason, std::uint64_t length, unsigned classes) {
    switch (reason) {
        case WeakReason::None: return {};
        case WeakReason::CommonPassword: return _("a common password");
        case WeakReason::CommonWords: return _("common words or names");
        // zxcvbn does not say whether a word is a name.
        case WeakReason::WordsAndYear: return _("a name or word and a year");
        case WeakReason::WordsAndDate: return _("a name or word and a date");
        case WeakReason::Date: return _("a date");
        case WeakReason::KeyboardPattern: return _("keys next to each other on the keyboard");
        case WeakReason::Repeat: return _("a repeat");
        case WeakReason::Sequence: return _("a sequence such as abc or 123");
        case WeakReason::Digits:
        case WeakReason::TooShort: return WeaknessText(length, classes);
    }
    return {};
}

std::vector<std::string> AlsoTexts(const AuditFinding& finding, ReportGroup group) {
    std::vector<std::string> texts;
    // A made entry's line says when it was made; a weak one's, why it is weak.
    if (finding.weak && finding.judgement.verdict == Verdict::Made)
        texts.push_back(FormatText(_("also weak: %s"), {WeakReasonText(finding)}));
    if (finding.reused > 0 && group != ReportGroup::Reused)
        texts.push_back(FormatText(P_("also reused in %s entry", "also reused in %s entries", finding.reused),
                                   {Count(finding.reused)}));
    return texts;
}

std::string StrengthMeterText(const AuditFinding& finding) {
    const auto meterBits = static_cast<std::uint64_t>(std::llround(finding.strength.bits));
    const std::string meter = Count(meterBits);
    if (finding.judgement.verdict != Verdict::Made)
        return finding.estimated
                   ? FormatText(P_("a strength meter says %s bit", "a strength meter says %s bits", meterBits), {meter})
                   : std::string();
    // Whoever knows Qelvo tries every tick with every class set.
    const std::string sets = Count(ClassSets);
    const std::string bits = Count(static_cast<std::uint64_t>(std::llround(32 + std::log2(ClassSets))));
    if (!finding.estimated)
        return FormatText(_("whoever knows Qelvo remakes it in at most 2^32 × %1$s tries, about %2$s bits"),
                          {sets, bits});
    return FormatText(
        _("a strength meter says %1$s bits; whoever knows Qelvo remakes it in at most 2^32 × %2$s tries, about "
          "%3$s bits"),
        {meter, sets, bits});
}

std::vector<std::string> CheckedPasswordTexts(const AuditFinding& finding) {
    std::vector<std::string> texts;
    if (finding.length == 0) return {_("Nothing was typed: there is nothing to check.")};
    if (finding.judgement.verdict == Verdict::Made) {
        texts.push_back(_("Made by Qelvo: whoever guesses roughly when can remake it. Change it now."));
        if (MakerIdentified(finding.judgement))
            texts.push_back(FormatText(_("made %s"), {MadeWhenText(finding.judgement.firstTick)}));
        for (const std::string& also : AlsoTexts(finding, ReportGroup::ChangeNow)) texts.push_back(also);
    } else if (finding.weak) {
        texts.push_back(FormatText(_("Weak: %s. Change it."), {WeakReasonText(finding)}));
    } else if (finding.estimated) {
        texts.push_back(FormatText(_("Neither made by Qelvo nor weak: a strength meter (zxcvbn) says %s bits, "
                                     "which is a guess at its strength, not a promise."),
                                   {Count(static_cast<std::uint64_t>(std::llround(finding.strength.bits)))}));
    } else {
        texts.push_back(_("Neither made by Qelvo nor weak by the tick-count test."));
    }
    texts.push_back(NotJudgedText());
    return texts;
}

std::string FormatTitle(ExportFormat format) {
    const ExportFormatInfo* row = ExportFormatRow(format);
    return row ? _(row->title) : _("unknown format");
}

std::string FileReadText(const AuditFile& file) {
    const std::string entries =
        FormatText(P_("%s entry", "%s entries", file.counts.entries), {Count(file.counts.entries)});
    // A list read as such says so: its lines may hold commas, as passwords do.
    std::string text = file.format == ExportFormat::Lines
                           ? FormatText(_("%s: read one password a line, %s"), {file.name, entries})
                           : FormatText(_("%s: %s, %s"), {file.name, FormatTitle(file.format), entries});
    if (file.counts.former > 0)
        text += FormatText(P_(" (%s former password)", " (%s former passwords)", file.counts.former),
                           {Count(file.counts.former)});
    if (file.counts.notLogins > 0)
        text += FormatText(P_(", %s non-login record skipped", ", %s non-login records skipped", file.counts.notLogins),
                           {Count(file.counts.notLogins)});
    return text;
}

std::vector<std::string> CountsTexts(const AuditCounts& counts, std::uint64_t filesNotRead, std::uint64_t reuseChecked,
                                     bool reuseComplete) {
    std::vector<std::string> texts = {
        FormatText(P_("%s entry: %s made by Qelvo, %s weak, %s reused, %s unreadable",
                      "%s entries: %s made by Qelvo, %s weak, %s reused, %s unreadable", counts.entries),
                   {Count(counts.entries), Count(counts.made), Count(counts.weak), Count(counts.reused),
                    Count(counts.unreadable)})};
    if (counts.former > 0)
        texts.push_back(FormatText(P_("%s former password: %s made by Qelvo, %s weak",
                                      "%s former passwords: %s made by Qelvo, %s weak", counts.former),
                                   {Count(counts.former), Count(counts.formerMade), Count(counts.formerWeak)}));
    if (filesNotRead > 0)
        texts.push_back(FormatText(P_("%s file refused or not read", "%s files refused or not read", filesNotRead),
                                   {Count(filesNotRead)}));
    if (!reuseComplete && counts.entries > 0) texts.push_back(ReuseCheckedText(reuseChecked));
    return texts;
}

std::uint64_t FilesNotRead(const std::vector<AuditFile>& files) {
    std::uint64_t notRead = 0;
    for (const AuditFile& file : files)
        if (file.state != AuditFile::State::Read) ++notRead;
    return notRead;
}

std::string StatusText(std::uint64_t filesNotRead, const AuditCounts& totals, ReasonsShown reasons,
                       bool reuseComplete) {
    const std::uint64_t records = totals.unreadable;
    // An entry made by Qelvo or possible is weak too; a weak or reused one
    // may be made: the entries to change are those of any group.
    const std::uint64_t toChange = totals.made + totals.weak + totals.reused + totals.formerMade + totals.formerWeak;
    const std::string change = _("Change the passwords listed.");
    if (filesNotRead == 0 && records == 0) {
        if (toChange > 0) return change;
        if (totals.entries + totals.former == 0) return _("No entry was read: nothing was audited.");
        const bool estimated = Auditor::EstimatesStrength();
        // What was judged, said; reuse compared among some entries only earns no all-clear.
        if (!reuseComplete)
            return estimated ? _("No password made by Qelvo, none weak by zxcvbn or the tick-count test; reused "
                                 "passwords were looked for among some entries only (see above).")
                             : _("No password made by Qelvo, none weak by the tick-count test; reused passwords "
                                 "were looked for among some entries only (see above).");
        return estimated ? _("Nothing to change: no password made by Qelvo, none weak by zxcvbn or the tick-count "
                             "test, none reused.")
                         : _("Nothing to change: no password made by Qelvo, none weak by the tick-count test, none "
                             "reused.");
    }
    std::string notRead;
    if (records == 0)
        notRead = FormatText(P_("%s file could not be read", "%s files could not be read", filesNotRead),
                             {Count(filesNotRead)});
    else if (filesNotRead == 0)
        notRead =
            FormatText(P_("%s record could not be read", "%s records could not be read", records), {Count(records)});
    else
        notRead = FormatText(_("%s and %s could not be read"),
                             {FormatText(P_("%s file", "%s files", filesNotRead), {Count(filesNotRead)}),
                              FormatText(P_("%s record", "%s records", records), {Count(records)})});
    std::string status = FormatText(
        _("%s; the result is incomplete: %s"),
        {notRead, reasons == ReasonsShown::Below ? _("see the reasons below.") : _("see the reasons above.")});
    // Two sentences: a space between them in English, none in Chinese.
    if (toChange > 0) status = FormatText(_("%s %s"), {status, change});
    return status;
}

std::string NotJudgedText() {
    const std::string breaches =
        _("Not judged: whether a password has leaked in a breach, which needs a list of leaked passwords that "
          "this program does not carry.");
    if (Auditor::EstimatesStrength()) return breaches;
    // Two sentences: a space between them in English, none in Chinese.
    return FormatText(_("%s %s"), {breaches, _("Weak passwords were judged by the tick-count test only: this "
                                               "build has no strength estimator.")});
}

std::string KindText(ReportGroup group, bool made) {
    switch (group) {
        case ReportGroup::ChangeNow: return _("current, made by Qelvo");
        case ReportGroup::Weak: return _("current, weak");
        case ReportGroup::Reused: return _("current, reused");
        case ReportGroup::Former: return made ? _("former, made by Qelvo") : _("former, weak");
        case ReportGroup::NotMade: break;
    }
    return _("not to change");
}
