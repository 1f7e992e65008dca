// The four character classes, and choices of them as masks and as letters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/settings.h"

// The four character classes, in the order they are joined.
extern const char DigitChars[];
extern const char LowerChars[];
extern const char UpperChars[];
extern const char OtherChars[];  // 33 characters, not in code order

// A choice of classes as a mask, one bit per class in the order they are
// joined. The empty choice makes the same set as AllClasses.
constexpr unsigned DigitClass = 1;
constexpr unsigned LowerClass = 2;
constexpr unsigned UpperClass = 4;
constexpr unsigned OtherClass = 8;
constexpr unsigned AllClasses = 15;

// The mask of the classes the settings use (a flag counts only when it is
// exactly 1); AllClasses when none is used, since that makes the same set.
unsigned ClassMaskOf(const GeneratorSettings& settings);

// The settings at start with the given length and the classes of the mask
// (bits above AllClasses are ignored; 0 chooses no class).
GeneratorSettings SettingsOfClasses(unsigned classMask, std::int32_t length);

// The class whose string holds the character (DigitClass, LowerClass,
// UpperClass or OtherClass), or 0 for a byte in no class.
unsigned ClassOfCharacter(char c);

// The classes as qelvo-cli writes and reads them: a letter each, d (digits),
// l (lowercase), u (uppercase) and o (other), written in that order.
constexpr std::size_t ClassLetterCount = 4;

// Writes the letters of the mask's classes (bits above AllClasses are
// ignored) to letters, in the order dluo, without a NUL, and returns how
// many: 0 to ClassLetterCount.
std::size_t WriteClassLetters(unsigned classMask, char* letters);

// The mask of a text of class letters, in any order, each any number of
// times; the empty text is 0, no class chosen. False, with classMask as it
// was, when the text holds any other byte.
bool ReadClassLetters(const char* text, std::size_t length, unsigned& classMask);
