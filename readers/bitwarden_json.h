// Reads Bitwarden's JSON export, held whole in memory.
#pragma once

#include <string_view>

#include "export_reader.h"

// Hands the sink an entry for each login item's password and for each
// password of its history, in the order of the items. An encrypted export,
// text that is not JSON, and JSON without a list of items are refused; an
// item whose fields have the wrong types is malformed. Throws nothing on
// any input.
void ReadBitwardenJson(std::string_view text, ExportSink& sink);
