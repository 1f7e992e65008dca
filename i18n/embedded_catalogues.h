// The catalogues built into the program where it carries them (Windows):
// each po/*.po compiled by msgfmt and embedded as bytes by
// embed_catalogue.cmake, named as its file is (zh_CN, fr, pt_BR...), and the
// choice among them by the user's UI language.
#pragma once

#include <cstddef>
#include <string_view>

struct EmbeddedCatalogue {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};

// The header field in which a catalogue names the UI languages it serves,
// separated by spaces, where its name alone would not say them all: the
// Simplified Chinese one serves China and Singapore ("zh_CN zh_SG").
constexpr std::string_view UiLanguagesField = "X-Windows-Languages";

// The catalogue for the UI language uiLanguage ("ll_CC": the language and
// country as ISO 639 and ISO 3166 name them), or null when none serves it
// (English). A catalogue serves the languages of its UiLanguagesField, or
// else the one of its name: "ll_CC" that country's, "ll" the language's in
// every country. One that serves the language and country is chosen before
// one that serves the language alone, and the first of equals.
const EmbeddedCatalogue* CatalogueFor(std::string_view uiLanguage, const EmbeddedCatalogue* catalogues,
                                      std::size_t count);
