// --audit: which entries of a password manager's export Qelvo made, and how
// sure that is.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "session.h"

// Reads each export, judges every entry's password and writes the report
// (lines for people, or JSON Lines), then its summary. Returns the exit
// status: 2 when a file could not be read or a record was malformed (or the
// output failed), else 1 when an entry is made by Qelvo, else 0.
int RunAudit(const Options& options, Session& session);
