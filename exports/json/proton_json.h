// Reads Proton Pass's JSON export (the data.json of its zip) as a stream,
// as Bitwarden's is read (bitwarden_json.h): the text is pulled through
// JsonTextFilter into nlohmann-json's SAX parser, and of it only the
// current item and its vault's name are held.
//
// The export: {"version", "userId", "encrypted", "vaults": {id: {"name",
// "items": [{"data": {"metadata": {"name"}, "type", "content": {...}},
// "state", ...}]}}}. Each item of type "login" whose content holds a
// password is an entry: "vault name/metadata.name" (the title alone when
// the vault has no name), its username "itemUsername", else "itemEmail",
// else the "username" of older exports. Aliases, notes, cards, identities
// and the other types are not audited, nor a login without content; items
// in the trash ("state" 2) are, as the passwords they hold may still be in
// use. "vaults" may also be a list of vaults.
//
// What is held, whatever the input: of the current item its title and
// usernames (cut at KeptNameBytes) and its password (KeptPasswordBytes,
// and its length); its vault's name (cut); the nesting, to JsonDepthLimit.
// A vault names the items after its "name"; Proton writes the name first.
// Of a key written twice in an item the last counts; every "vaults" and
// every vault's "items" is read where it stands (Proton writes each once).
//
// "encrypted": true refuses the export wherever it stands; so does a JSON
// document without an object (or list) "vaults". A vault that is no object,
// or whose "items" is no list, and an item, its "data", "metadata" or
// "content" of the wrong type, or a login's texts that are not strings,
// are malformed records, reported at their line. An export broken part of
// the way is refused at the line of the break, after the entries before
// it. No reason quotes the input.
#pragma once

#include "exports/export_reader.h"
#include "exports/json/json_filter.h"

// Hands the sink an entry for each login item's password, in the order of
// the items. Throws nothing on any input.
void ReadProtonPassJson(PieceSource& input, ExportSink& sink);
