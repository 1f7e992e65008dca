// The words of a reason (exports/reason.h) for each audience, from the one
// catalogue: qelvo-cli's, which name its options (--column NAME, --format
// lines, the keepassxc-cli pipeline), and the window's, for someone who uses
// menus and runs no program. JSON takes a stable English code and the
// command line's words in English, whatever the language.
#pragma once

#include <string>
#include <string_view>

#include "exports/reason.h"

enum class ReasonAudience { CommandLine, Window };

// The reason in the user's language. column: the column given with
// --column, which a few reasons name; empty for none.
std::string ReasonText(const Reason& reason, ReasonAudience audience, std::string_view column = {});

// The command line's words in English, whatever the language.
std::string EnglishReasonText(const Reason& reason, std::string_view column = {});

// A stable name of the code, for programs: "keepass-database".
const char* ReasonCodeName(ReasonCode code);
