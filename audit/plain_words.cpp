#include "plain_words.h"

#include <cstdio>

#include "catalogue.h"

std::string MadeWhenText(std::uint32_t tick) {
    const std::uint32_t minutes = tick / 60000, hours = minutes / 60, days = hours / 24;
    if (days > 0)
        return FormatText(P_("made about %s day after the computer's last full start",
                             "made about %s days after the computer's last full start", days),
                          {std::to_string(days)});
    if (hours > 0)
        return FormatText(P_("made about %s hour after the computer's last full start",
                             "made about %s hours after the computer's last full start", hours),
                          {std::to_string(hours)});
    return FormatText(P_("made about %s minute after the computer's last full start",
                         "made about %s minutes after the computer's last full start", minutes),
                      {std::to_string(minutes)});
}

std::string WeaknessText(std::uint64_t length, unsigned classes) {
    static const char* const classNames[] = {N_("digits"), N_("lowercase letters"), N_("uppercase letters"),
                                             N_("other characters")};
    std::string kinds;
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((classes & (1u << bit)) == 0) continue;
        kinds = kinds.empty() ? _(classNames[bit]) : FormatText(_("%s, %s"), {kinds, _(classNames[bit])});
    }
    const std::string count = std::to_string(length);
    if (kinds.empty()) return FormatText(P_("only %s character", "only %s characters", length), {count});
    return FormatText(P_("only %s character, of %s", "only %s characters, of %s", length), {count, kinds});
}

std::string ChanceText(double expectedCoincidences) {
    char number[32];
    std::snprintf(number, sizeof number, "%.2g", expectedCoincidences);
    return FormatText(_("about %s ticks would make it by chance"), {number});
}

bool MakerIdentified(const PasswordVerdict& verdict) { return verdict.verdict == Verdict::Made; }

ReportGroup GroupOf(const AuditFinding& finding) {
    switch (finding.judgement.verdict) {
        case Verdict::Made: return finding.history ? ReportGroup::Former : ReportGroup::ChangeNow;
        case Verdict::Possible: return ReportGroup::Weak;
        case Verdict::Not: break;
    }
    return ReportGroup::NotMade;
}

const char* GroupHeading(ReportGroup group) {
    switch (group) {
        case ReportGroup::ChangeNow: return _("Made by Qelvo: change these now");
        case ReportGroup::Weak: return _("Weak, whatever made them");
        case ReportGroup::Former: return _("Former passwords made by Qelvo");
        case ReportGroup::NotMade: break;
    }
    return _("Not made by Qelvo");
}
