// The command-line twin of the dialog: prints what the dialog would
// generate, rates texts, and tells which tick counts made a password.
#pragma once

#include <string>
#include <vector>

#include "io.h"

// The rating texts as UTF-8, in the order of RatingTexts.
extern const char* const RatingTextsUtf8[];

// Runs the command line (arguments without the program's name) and returns
// the exit status: 0 on success, 2 on bad usage (nothing on standard output),
// on a failure to read or write, or when memory runs out (what was found is
// written first); with --find 1 when no line matched. The current tick count
// is read only when no --tick is given. Never throws.
int RunCli(const std::vector<std::string>& args, CliEnvironment& environment) noexcept;
