#include "engine/password.h"

#include "engine/classes.h"

const char DigitChars[] = "0123456789";
const char LowerChars[] = "abcdefghijklmnopqrstuvwxyz";
const char UpperChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Exclamation mark and space first, the quotation mark last.
const char OtherChars[] = "! #$%&'()*+,-./:;<=>?@[\\]^_`{|}~\"";

namespace {

void Append(CharacterSet& set, const char* chars, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) set.chars[set.size++] = chars[i];
}

}  // namespace

CharacterSet SelectCharacters(const GeneratorSettings& settings) {
    CharacterSet set{};
    const bool none =
        settings.useDigits != 1 && settings.useLower != 1 && settings.useUpper != 1 && settings.useOther != 1;
    if (none || settings.useDigits == 1) Append(set, DigitChars, sizeof DigitChars - 1);
    if (none || settings.useLower == 1) Append(set, LowerChars, sizeof LowerChars - 1);
    if (none || settings.useUpper == 1) Append(set, UpperChars, sizeof UpperChars - 1);
    if (none || settings.useOther == 1) Append(set, OtherChars, sizeof OtherChars - 1);
    set.chars[set.size] = '\0';
    return set;
}

Password ComposePassword(const CharacterSet& set, std::int32_t length, FastRandom& random) {
    Password password;
    if (length > MaxPasswordLength) length = MaxPasswordLength;
    password.length = length > 0 ? length : 0;
    for (std::int32_t i = 0; i < password.length; ++i)
        password.text[i] = set.chars[PickPosition(Draw(random), set.size) - 1];
    password.text[password.length] = '\0';
    return password;
}

Password ComposePassword(const GeneratorSettings& settings, FastRandom& random) {
    return ComposePassword(SelectCharacters(settings), settings.length, random);
}

TickComposer MakeTickComposer(const CharacterSet& set, std::int32_t length) {
    TickComposer composer{};
    composer.set = set;
    composer.length = length < 0 ? 0 : length > MaxPasswordLength ? MaxPasswordLength : length;
    // Step k applies one more generator step to a_(k-1) * s + c_(k-1).
    std::uint32_t multiplier = 1, increment = 0;
    for (std::int32_t k = 0; k < composer.length; ++k) {
        multiplier *= GeneratorMultiplier;
        increment = increment * GeneratorMultiplier + GeneratorIncrement;
        composer.multiplier[k] = multiplier;
        composer.increment[k] = increment;
    }
    return composer;
}
