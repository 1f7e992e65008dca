// What the readers of JSON exports share: nlohmann-json's parser over the
// filter's bytes with texts in secret memory, a password and a name kept to
// their bounds, and the refusal of a text the parser stops at. For the
// readers' sources only (nlohmann-json is theirs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// A password as kept: its first bytes and its whole length.
struct KeptPassword {
    char bytes[KeptPasswordBytes];
    std::size_t size = 0;
    std::uint64_t length = 0;

    void Keep(std::string_view text, std::uint64_t wholeLength) {
        Clear();
        size = std::min(text.size(), sizeof bytes);
        std::copy_n(text.data(), size, bytes);
        length = wholeLength;
    }
    void Clear() {
        WipeBytes(bytes, size);
        size = length = 0;
    }
    std::string_view Prefix() const { return {bytes, size}; }
};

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
