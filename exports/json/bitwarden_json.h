// Reads Bitwarden's JSON export as a stream: the text is pulled piece by
// piece through JsonTextFilter (json_filter.h) into nlohmann-json's SAX
// parser, and of it only one item is held at a time, with the names of the
// folders and collections read before it. The filter bounds what the lexer
// holds (a text is kept up to 4 KiB, its whole length noted, so a cut
// password's length stays true), reads a lone surrogate escape, which
// JavaScript writes for a lone surrogate, as U+FFFD in its text, and hands
// on the keys below and the texts of their values only.
//
// What is held, whatever the input (some 100 KiB in all, the input's 64 KiB
// piece among them, and at most 5 MiB more for the names of folders):
// - of the current item: its type, name and username (cut at KeptNameBytes),
//   folder id, the names of its collections (joined, cut), its password and
//   up to FormerPasswordsLimit former ones (KeptPasswordBytes of each, and
//   its length); a login item with more former passwords is handed on with
//   the first of them, and reported malformed once for the rest;
// - the names of folders and collections (cut at KeptNameBytes) by id
//   (Bitwarden's are 36 bytes; ids are told apart by their first
//   KeptIdBytes), at most JsonNamesLimit of them together; the first one
//   past that is reported malformed, and the items in the rest are named
//   without them;
// - the nesting: JSON nested deeper than JsonDepthLimit is refused.
//
// Bitwarden writes "folders" (or an organisation's "collections") before
// "items". An item names the folder or collections read before it; in a
// file that lists them after the items, the items are named without them.
// Of keys written twice in one object the last counts, as in the parsed
// document: a second "folders" or "collections" replaces the first for the
// items after it, and a second "items" is read in place of a first that
// handed nothing on; one that comes after entries of the first were
// handed on refuses the export, since those cannot be taken back (and
// holding them until the document ends would take memory without bound).
// "encrypted": true refuses the export wherever it stands.
//
// The items are handed on as they end, so an export broken part of the way
// through (a syntax error, a truncated file) is refused at the line of the
// error after the entries before it; one broken before any entry, such as a
// file of passwords whose first one begins with '{', is refused with the
// way out (--format lines). No reason quotes the input.
#pragma once

#include <cstddef>

#include "exports/export_reader.h"
#include "exports/json/item_passwords.h"
#include "exports/json/json_filter.h"

constexpr std::size_t JsonNamesLimit = 10000;
constexpr std::size_t KeptIdBytes = 64;

// Hands the sink an entry for each login item's password and for each
// password of its history, in the order of the items. An encrypted export,
// text that is not JSON, and JSON without a list of items are refused; an
// item whose fields have the wrong types is malformed. A source that fails
// ends the reading without a refusal. Throws nothing on any input.
void ReadBitwardenJson(PieceSource& input, ExportSink& sink);
