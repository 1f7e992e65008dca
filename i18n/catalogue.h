// The texts people read, from one gettext catalogue (po/), in the user's
// language: one of po/*.po (Simplified Chinese, po/zh_CN.po), or English.
// Machine output (JSON) never goes through here. The English texts are the
// catalogue's keys; each translation is compiled by msgfmt at build time: on
// Linux into share/locale/LANGUAGE/LC_MESSAGES/qelvo-cli.mo and read by
// gettext, on Windows into the program itself.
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

// Chooses the language once, at the start of a program; until then every
// text is English. On Linux by gettext's rules (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG; only the messages' category is set from them, so that
// numbers are written as ever), the catalogue found at the same place
// relative to the program as share/locale is to bin when installed. On
// Windows by the user's UI language (CatalogueFor, embedded_catalogues.h):
// Simplified Chinese (China, Singapore) gets Chinese, a language no
// catalogue serves English. Either way the texts are UTF-8, and plural forms
// follow the catalogue's rule. Calling it again chooses anew from the
// settings as they are then.
void ChooseLanguage();

const char* TranslateText(const char* msgid);
const char* TranslatePlural(const char* singular, const char* plural, std::uint64_t n);

// The pattern with each %s (in order) or %N$s (the Nth) replaced by its
// argument; %% is a percent sign. A missing argument is left empty.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);
