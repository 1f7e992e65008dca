// FormatText, the same on every system; the lookup of the texts is in
// catalogue_gettext.cpp (Linux) and catalogue_windows.cpp.
#include "i18n/catalogue.h"

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string text;
    std::size_t next = 0;  // the argument a plain %s takes
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            text += pattern[i];
            continue;
        }
        std::size_t k = i + 1;
        std::size_t index = next;
        if (pattern[k] >= '1' && pattern[k] <= '9') {
            std::size_t number = 0;
            while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9')
                number = number * 10 + static_cast<std::size_t>(pattern[k++] - '0');
            if (k + 1 < pattern.size() && pattern[k] == '$' && pattern[k + 1] == 's') {
                index = number - 1;
                ++k;
            } else {
                text += pattern[i];
                continue;
            }
        }
        if (pattern[k] == '%') {
            text += '%';
            i = k;
        } else if (pattern[k] == 's') {
            if (index < args.size()) text += *(args.begin() + index);
            if (index == next) ++next;
            i = k;
        } else {
            text += pattern[i];
        }
    }
    return text;
}
