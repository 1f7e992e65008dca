// The one property of a reason whatever the input: it carries no text of
// the input. A Reason holds texts only as pointers; each must be a known
// column name (equal to what KnownColumnName finds for it), a zip row's
// member (the very text of the table), the XML parser's constant name for
// a fault or a JSON reader's key path, and none may point into the input.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "exports/reason.h"

// Empty when the reason shows nothing of the input; else what it shows.
inline std::string ReasonShowsInput(const Reason& reason, std::string_view input) {
    const auto inInput = [input](const char* text) {
        return text && text >= input.data() && text < input.data() + input.size();
    };
    const auto known = [&inInput](const char* name) {
        for (const ExportFormatInfo& row : ExportFormats())
            if (row.zip.member == name) return true;
        const char* found = KnownColumnName(name);
        return !inInput(name) && found && std::strcmp(found, name) == 0;
    };
    if (reason.nameCount > ReasonNamesLimit) return "more names than a reason holds";
    for (std::size_t i = 0; i < reason.nameCount; ++i)
        if (!reason.names[i] || !known(reason.names[i])) return "a column name that is not a known one";
    if (reason.column && !known(reason.column)) return "a column that is not a known one";
    const bool keyPath = reason.code >= ReasonCode::OnePuxListTwice && reason.code <= ReasonCode::OnePuxNotList;
    if (reason.detail && (inInput(reason.detail) || (reason.code != ReasonCode::XmlNotWellFormed && !keyPath)))
        return "a detail that is not the XML parser's name for a fault, nor a key's path";
    return {};
}
