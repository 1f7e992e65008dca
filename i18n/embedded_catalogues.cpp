#include "i18n/embedded_catalogues.h"

#include "i18n/mo_catalogue.h"

namespace {

// How well a catalogue that serves served suits uiLanguage: 2 for the
// language and country, 1 for the language alone, else 0.
int Suits(std::string_view served, std::string_view uiLanguage) {
    if (served == uiLanguage) return 2;
    return served == uiLanguage.substr(0, uiLanguage.find('_')) ? 1 : 0;
}

}  // namespace

const EmbeddedCatalogue* CatalogueFor(std::string_view uiLanguage, const EmbeddedCatalogue* catalogues,
                                      std::size_t count) {
    const EmbeddedCatalogue* best = nullptr;
    int bestFit = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const MoCatalogue catalogue(catalogues[i].bytes, catalogues[i].size);
        std::string_view served = catalogue.HeaderField(UiLanguagesField);
        if (served.empty()) served = catalogues[i].name;
        while (!served.empty()) {
            const std::size_t space = served.find(' ');
            const int fit = Suits(served.substr(0, space), uiLanguage);
            if (fit > bestFit) {
                best = &catalogues[i];
                bestFit = fit;
            }
            served = space == std::string_view::npos ? std::string_view() : served.substr(space + 1);
        }
    }
    return best;
}
