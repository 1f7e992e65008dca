// The audit's findings in words people read: when a password was made, why
// a password is weak, which are reused, how many ticks might make it by
// chance, and what to do with each entry. Shared by qelvo-cli's report and the audit window, so that both say
// the same thing. Every text comes from the catalogue, in the user's language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audit/auditor.h"
#include "search/verdict.h"

// "about 36 days 8 hours after the computer last started": the tick read as
// the time since the last full start, in its two largest units (days and
// hours, hours and minutes, minutes and seconds), cut down, not rounded.
std::string MadeWhenText(std::uint32_t tick);

// "6 digits", "5 lowercase letters", "12 letters, digits and other
// characters": a password's length and the classes of its characters
// (DigitClass, ...; 0 when some byte is in none, which gives "N characters").
// Never the password itself.
std::string WeaknessText(std::uint64_t length, unsigned classes);

// E, the number of ticks expected to make a text by chance, in words:
// below one half "about 1 in 50", "about 1 in 10^12"; from one half on the
// ticks themselves: "about 16 ticks", "hundreds of ticks", "thousands of
// ticks", ...; "none" for 0.
std::string ChanceText(double expectedCoincidences);

// Whether the tick and time of the first maker identify when the password
// was made: the verdict is made (E below MadeChanceLimit) and that maker is
// the only one. Otherwise they are one of many and say nothing.
bool MakerIdentified(const PasswordVerdict& judgement);

// The groups of a report people read, by what to do, in this order; an entry
// stands in the first that holds it:
// - ChangeNow: a current password made by Qelvo;
// - Weak: a current password that is weak (AuditFinding::weak);
// - Reused: a current password that other current entries share;
// - Former: a former password (an entry's history) made by Qelvo or weak,
//   to be changed wherever it is still in use;
// - NotMade: every other password, current or former.
enum class ReportGroup { ChangeNow, Weak, Reused, Former, NotMade };
ReportGroup GroupOf(const AuditFinding& finding);

// A group's heading, which also says what to do with its entries. NotMade's
// says what the others are, as far as they were judged, also for a report
// that does not list them.
std::string GroupHeading(ReportGroup group);

// Why a weak password is weak, in a few words: the pattern zxcvbn found ("a
// common password", "a name or word and a year"), or its length and kinds
// of character ("6 digits"). Empty when it is not weak.
std::string WeakReasonText(const AuditFinding& finding);

// The reason in a few words from the catalogue: "a common password", "a
// name or word and a year", "6 digits", ... length (the whole password's,
// in bytes) and classes (ClassesOfText) word Digits and TooShort. Empty for
// None.
std::string StrengthReasonText(WeakReason reason, std::uint64_t length, unsigned classes);

// The findings of an entry other than its group's, to stand beside it:
// "also weak: a common password", "also reused in 3 entries". Empty when
// there are none.
std::vector<std::string> AlsoTexts(const AuditFinding& finding, ReportGroup group);

// What a strength meter says of a password Qelvo made, beside what it is:
// "a strength meter says 62 bits; whoever knows Qelvo remakes it in at most
// 2^32 × 15 tries, about 36 bits" (without the meter where the build has no
// estimator); of any other password, the estimate alone ("a strength meter
// says 23 bits"), or nothing without an estimate.
std::string StrengthMeterText(const AuditFinding& finding);

// The answer to one password checked alone (typed at a terminal, or in the
// window's field), in the report's words: made by Qelvo (and roughly when),
// weak and why, or neither, and what was not judged; a line each.
std::vector<std::string> CheckedPasswordTexts(const AuditFinding& finding);

// The name of the format a file was read as, for people ("KeePassXC CSV").
std::string FormatTitle(ExportFormat format);

// "kpx.xml: KeePass XML, 25 entries (3 former passwords)", "list.txt: read
// one password a line, 9 entries": what was read of a file read to its end,
// and how many of its records were no logins (notes, cards, folders,
// aliases: ", 2 non-login records skipped").
std::string FileReadText(const AuditFile& file);

// "25 entries: 1 made by Qelvo, 3 weak, 4 reused, 0 unreadable" (an entry
// may be counted in several), then, when there are former passwords, a line
// of their counts, when files were refused or could not be read, a line of
// how many, and when reuse was compared among some entries only, how many
// (reuseChecked, reuseComplete: Auditor::ReuseChecked(), ReuseComplete()).
std::vector<std::string> CountsTexts(const AuditCounts& counts, std::uint64_t filesNotRead, std::uint64_t reuseChecked,
                                     bool reuseComplete);

// The files of an audit that were refused or could not be read.
std::uint64_t FilesNotRead(const std::vector<AuditFile>& files);

// Where a report shows the reasons of what it could not read, from its
// status line: the window below it, qelvo-cli above its last lines.
enum class ReasonsShown { Below, Above };

// The line that says what an audit came to, of the files not read (refused,
// failed or cut short) and the totals, first in the window and its
// copied report, last in qelvo-cli's report for people. What was not read
// comes first, with the counts ("1 file could not be read; the result is
// incomplete: see the reasons below."); then whether there are passwords to
// change. The all-clear names what was judged (the estimator, where the build
// has one, and reuse), and comes only when every file was read, every record
// too, reuse was compared among every entry, and there was at least one
// entry. reuseComplete: Auditor::ReuseComplete().
std::string StatusText(std::uint64_t filesNotRead, const AuditCounts& totals, ReasonsShown reasons, bool reuseComplete);

// What was not judged, and what a password left unlisted is: the report's
// closing line. Without an estimator, also that weak passwords were judged
// by the tick-count test only.
std::string NotJudgedText();

// What a listed row is, in a column of its own: a current or a former
// password, and why it is listed ("current, made by Qelvo", "current,
// reused", "former, weak").
std::string KindText(ReportGroup group, bool made);
