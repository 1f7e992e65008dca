// The command-line twin of the dialog: prints what the dialog would
// generate, rates texts, tells which tick counts made a password, and
// audits password managers' exports (audit.h).
#pragma once

#include <string>
#include <vector>

#include "io/io.h"

// The rating texts as UTF-8, in the order of RatingTexts.
extern const char* const RatingTextsUtf8[];

// Runs the command line (arguments without the program's name) and returns
// the exit status that the "Exit status:" part of --help lists (cli.cpp).
// Bad usage writes nothing on standard output; when memory runs out, what
// was found is written first. The current tick count is read only when no
// --tick is given. Never throws.
int RunCli(const std::vector<std::string>& args, CliEnvironment& environment) noexcept;
