// The user's choices, as the dialog keeps them.
#pragma once

#include <cstdint>

// A class is used only when its flag is exactly 1; autoCopy is 8 (the value
// of MF_CHECKED) when on, 0 when off.
struct GeneratorSettings {
    std::int32_t length = 8;
    std::int32_t useDigits = 1;
    std::int32_t useLower = 1;
    std::int32_t useUpper = 1;
    std::int32_t useOther = 0;
    std::int32_t autoCopy = 8;
};
