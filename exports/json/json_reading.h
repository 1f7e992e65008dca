// What the readers of JSON exports share: nlohmann-json's parser over the
// filter's bytes with texts in secret memory, a name kept to its bound, and
// the refusal of a text the parser stops at (the passwords they keep:
// item_passwords.h). For the readers' sources only (nlohmann-json is
// theirs).
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_memory.h"
#include "exports/export_reader.h"
#include "exports/json/json_filter.h"
#include "exports/reason.h"

// Texts in secret memory: the lexer gathers each string's text in a
// string_t, its token buffer, which so lies in secret pages and is wiped
// whenever it grows or is released.
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretString>;
using SecretJsonParser =
    nlohmann::detail::parser<SecretJson, nlohmann::detail::iterator_input_adapter<JsonFilterIterator>>;

// Keeps a name or username cut at KeptNameBytes.
inline void KeepName(std::string& kept, std::string_view text) {
    kept.assign(text.substr(0, KeptNameBytes + 1));
    CutToLimit(kept, KeptNameBytes);
}

// Why the parser stopped: too much markup without a text or number (the
// filter ended the text there), or a fault of JSON, after the export's
// records were handed on or before. The parser's own message is not used:
// it quotes the input, which may be a password.
inline Reason JsonFault(const JsonTextFilter& text, bool handedOn) {
    if (text.Overrun()) return Limited(ReasonCode::JsonLongMarkup, text.Line(), JsonMarksLimit);
    return Reason(handedOn ? ReasonCode::JsonBrokenAfterItems : ReasonCode::JsonInvalid, text.Line());
}
