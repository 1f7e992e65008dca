#include "qelvo_engine.h"

const char DigitChars[] = "0123456789";
const char LowerChars[] = "abcdefghijklmnopqrstuvwxyz";
const char UpperChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Exclamation mark and space first, the quotation mark last.
const char OtherChars[] = "! #$%&'()*+,-./:;<=>?@[\\]^_`{|}~\"";

std::int32_t PickPosition(double r, std::int32_t n) {
    if (!(r > 0.0) || n <= 1) return 1;
    if (r >= 1.0) return n;
    // r is state * 2^-32, so scaling back is exact; then
    // state * (n - 1) / 2^32 + 1 is rounded half to even in integers.
    const auto state = static_cast<std::uint64_t>(r * 4294967296.0);
    const std::uint64_t scaled = state * static_cast<std::uint64_t>(n - 1);
    const auto whole = static_cast<std::int32_t>(scaled >> 32);
    const std::uint64_t fraction = scaled & 0xFFFFFFFFu;
    constexpr std::uint64_t half = 0x80000000u;
    if (fraction < half) return whole + 1;
    if (fraction > half) return whole + 2;
    return (whole + 1) % 2 == 0 ? whole + 1 : whole + 2;
}

std::string CharacterSet(const GeneratorSettings& settings) {
    std::string set;
    if (settings.useDigits == 1) set += DigitChars;
    if (settings.useLower == 1) set += LowerChars;
    if (settings.useUpper == 1) set += UpperChars;
    if (settings.useOther == 1) set += OtherChars;
    if (set.empty()) {
        set += DigitChars;
        set += LowerChars;
        set += UpperChars;
        set += OtherChars;
    }
    return set;
}

std::string ComposePassword(const GeneratorSettings& settings, FastRandom& random) {
    const std::string set = CharacterSet(settings);
    const auto setSize = static_cast<std::int32_t>(set.size());
    const std::int32_t length = settings.length;
    std::string password;
    if (length > 0) password.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 1; i <= length; ++i) {
        const double r = Draw(random);
        password += set[static_cast<std::size_t>(PickPosition(r, setSize) - 1)];
    }
    return password;
}
