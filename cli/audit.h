// --audit: which entries of a password manager's export Qelvo made, and how
// sure that is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"

// Reads each export, judges every entry's password and writes the report:
// JSON Lines as it goes, or for people, at the end of the input, the entries
// in groups by what to do with them. Then the summary. Should memory run out,
// the results so far are written, then FILE:LINE: out of memory. Returns the
// exit status: 2 when a file could not be read or a record was malformed,
// memory ran out or the output failed; else 1 when a current password is made
// by Qelvo (a former one does not count); else 0.
int RunAudit(const Options& options, Session& session);

// The entries of each group that the report for people holds until the end
// of the input; those past them are only counted, so that memory stays
// bounded whatever the input. A variable, so that a test can reach it cheaply.
extern std::size_t AuditHeldEntriesPerGroup;
