#include "audit/plain_words.h"

#include <cmath>

#include "engine/qelvo_engine.h"
#include "i18n/catalogue.h"

namespace {

std::string Count(std::uint64_t n) { return std::to_string(n); }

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
    switch (finding.judgement.verdict) {
        case Verdict::Made: return finding.history ? ReportGroup::Former : ReportGroup::ChangeNow;
        case Verdict::Possible: return finding.history ? ReportGroup::Former : ReportGroup::Weak;
        case Verdict::Not: break;
    }
    return ReportGroup::NotMade;
}

const char* GroupHeading(ReportGroup group) {
    switch (group) {
        case ReportGroup::ChangeNow:
            return _("Change these now — made by Qelvo: whoever guesses roughly when can remake them.");
        case ReportGroup::Weak:
            return _("Weak whatever made them — too short or too few kinds of character: change them.");
        case ReportGroup::Former:
            return _("Former passwords made by Qelvo or weak: change them wherever you still use them.");
        case ReportGroup::NotMade: break;
    }
    return _("Not made by Qelvo: that says nothing else about their strength.");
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

std::vector<std::string> CountsTexts(const AuditCounts& counts, std::uint64_t filesNotRead) {
    std::vector<std::string> texts = {
        FormatText(P_("%s entry: %s made by Qelvo, %s weak, %s not made by Qelvo, %s unreadable",
                      "%s entries: %s made by Qelvo, %s weak, %s not made by Qelvo, %s unreadable", counts.entries),
                   {Count(counts.entries), Count(counts.made), Count(counts.possible), Count(counts.notMade),
                    Count(counts.unreadable)})};
    if (counts.former > 0)
        texts.push_back(FormatText(P_("%s former password: %s made by Qelvo, %s weak",
                                      "%s former passwords: %s made by Qelvo, %s weak", counts.former),
                                   {Count(counts.former), Count(counts.formerMade), Count(counts.formerPossible)}));
    if (filesNotRead > 0)
        texts.push_back(FormatText(P_("%s file refused or not read", "%s files refused or not read", filesNotRead),
                                   {Count(filesNotRead)}));
    return texts;
}

std::uint64_t FilesNotRead(const std::vector<AuditFile>& files) {
    std::uint64_t notRead = 0;
    for (const AuditFile& file : files)
        if (file.state != AuditFile::State::Read) ++notRead;
    return notRead;
}

std::string StatusText(std::uint64_t filesNotRead, const AuditCounts& totals, ReasonsShown reasons) {
    const std::uint64_t records = totals.unreadable;
    const std::uint64_t toChange = totals.made + totals.possible + totals.formerMade + totals.formerPossible;
    const std::string change = _("Change the passwords listed.");
    if (filesNotRead == 0 && records == 0) {
        if (toChange > 0) return change;
        if (totals.entries + totals.former == 0) return _("No entry was read: nothing was audited.");
        return _("Nothing to change: no password made by Qelvo, none weak by the tick-count test.");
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

std::string KindText(bool history, bool made) {
    if (!history) return made ? _("current, made by Qelvo") : _("current, weak");
    return made ? _("former, made by Qelvo") : _("former, weak");
}
