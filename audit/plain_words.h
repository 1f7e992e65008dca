// The audit's findings in plain words, shared by qelvo-cli's grouped report
// and the audit window: when a password was made, why it is weak, how likely
// a coincidence is, and the group each finding is reported in.
#pragma once

#include <cstdint>
#include <string>

#include "auditor.h"
#include "verdict.h"

// When a tick count says the password was made: the time since the
// computer's last full start.
std::string MadeWhenText(std::uint32_t tick);
// Why a password of this length and these classes (DigitClass, ...) is weak.
std::string WeaknessText(std::uint64_t length, unsigned classes);
// E, the number of ticks expected to make the password by coincidence.
std::string ChanceText(double expectedCoincidences);
// Whether the verdict names the maker: its first maker is when the password
// was made.
bool MakerIdentified(const PasswordVerdict&);

enum class ReportGroup {
    ChangeNow,  // made by Qelvo
    Weak,       // possible: weak whatever made it
    Former,     // a former password made by Qelvo
    NotMade,
};
ReportGroup GroupOf(const AuditFinding&);
// The group's heading, in the user's language.
const char* GroupHeading(ReportGroup);
