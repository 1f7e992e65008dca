// The texts people read, from one gettext catalogue (po/), in the user's
// language: Simplified Chinese or English. Machine output (JSON) never goes
// through here.
//
// _("text") marks a text for the catalogue and gives its translation;
// N_("text") only marks it (for tables translated where they are shown);
// P_("one", "many", n) chooses the form for the number n. Patterns hold
// %s, or %1$s, %2$s, ... where a translation reorders them, and are filled
// by FormatText, never by printf.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#define _(text) TranslateText(text)
#define N_(text) text
#define P_(singular, plural, n) TranslatePlural(singular, plural, n)

const char* TranslateText(const char* msgid);
const char* TranslatePlural(const char* singular, const char* plural, std::uint64_t n);

// The pattern with each %s (in order) or %N$s (the Nth) replaced by its
// argument; %% is a percent sign. A missing argument is left empty.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);
