// Reads the export.data of 1Password's .1pux export as a stream, the way
// the Bitwarden reader does (bitwarden_json.h): pulled through
// JsonTextFilter into nlohmann-json's SAX parser, one item held at a time.
//
// The document: "accounts", each with "vaults", each with "attrs" (its
// "name") and "items". An item is read when its "categoryUuid" is a login's
// ("001") or a password's ("005") and it is not "trashed": its passwords
// are the "value" of the entry of "details"."loginFields" whose
// "designation" is "password" (the first such), and "details"."password"
// (a password item's; handed on too when it differs), each an entry named
// "vault name/title" ("overview"."title"), with the "value" of the field
// designated "username" as its username; each "value" of
// "details"."passwordHistory" is a former password (history true). Other
// categories (notes, cards, identities, ...) are skipped. Archived items
// are read: their passwords may still be in use.
//
// What is held, whatever the input: of the current item its category,
// title and username (cut at KeptNameBytes), its passwords and up to
// FormerPasswordsLimit former ones (KeptPasswordBytes of each, and its
// length), and of the login field being read its value and designation;
// the current vault's name. A vault's "attrs" after its "items" names none
// of them. Of keys written twice in one object the last counts; a second
// "accounts", "vaults" or "items" after entries of the first were handed on
// refuses the export (they cannot be taken back). JSON nested deeper than
// JsonDepthLimit is refused. The items are handed on as they end: an export
// broken part of the way is refused at the line of the break after the
// entries before it. No reason quotes the input.
#pragma once

#include "exports/export_reader.h"
#include "exports/json/json_filter.h"

// Hands the sink an entry for each password of each login item, in the
// order of the items. Text that is not JSON and JSON without a list of
// accounts are refused; an item whose fields have the wrong types is
// malformed. A source that fails ends the reading without a refusal.
// Throws nothing on any input.
void ReadOnePuxJson(PieceSource& input, ExportSink& sink);
