// The command-line generator: prints what the dialog would generate.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The rating texts as UTF-8, in the order of RatingTexts.
extern const char* const RatingTextsUtf8[];

// Runs the command line (arguments without the program name). The current
// tick count is read only when no --tick is given. Returns the exit status:
// 0, or 2 on bad input with nothing written to out.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
           std::uint32_t (*currentTick)());
