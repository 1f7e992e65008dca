// Class masks: the dialog's four checkboxes as bits, for the code that
// speaks of class sets (the command line, the search, the tests).
#include "engine/classes.h"

#include <cstring>

#include "engine/password.h"

unsigned ClassMaskOf(const GeneratorSettings& settings) {
    const unsigned mask = (settings.useDigits == 1 ? DigitClass : 0u) | (settings.useLower == 1 ? LowerClass : 0u) |
                          (settings.useUpper == 1 ? UpperClass : 0u) | (settings.useOther == 1 ? OtherClass : 0u);
    return mask != 0 ? mask : AllClasses;
}

GeneratorSettings SettingsOfClasses(unsigned classMask, std::int32_t length) {
    GeneratorSettings settings;
    settings.length = length;
    settings.useDigits = (classMask & DigitClass) != 0 ? 1 : 0;
    settings.useLower = (classMask & LowerClass) != 0 ? 1 : 0;
    settings.useUpper = (classMask & UpperClass) != 0 ? 1 : 0;
    settings.useOther = (classMask & OtherClass) != 0 ? 1 : 0;
    return settings;
}

CharacterSet SelectCharacters(unsigned classMask) { return SelectCharacters(SettingsOfClasses(classMask, 0)); }

unsigned ClassOfCharacter(char c) {
    if (c == '\0') return 0;  // strchr would find the terminator
    if (std::strchr(DigitChars, c) != nullptr) return DigitClass;
    if (std::strchr(LowerChars, c) != nullptr) return LowerClass;
    if (std::strchr(UpperChars, c) != nullptr) return UpperClass;
    if (std::strchr(OtherChars, c) != nullptr) return OtherClass;
    return 0;
}
