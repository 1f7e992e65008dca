// The catalogue through gettext, as Debian's programs use it. The .mo is
// looked up beside the program: in <the program's folder>/QELVO_LOCALEDIR_FROM_BINDIR,
// the path from the bin folder to the locale folder of the installation
// (../share/locale), so that the installed program, the build tree's
// cli/qelvo-cli and the test programs beside it (whose catalogue the build
// puts at build/share/locale) each find their own, wherever the tree or the
// prefix lies. Without /proc, the installation's own folder.
#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <string>

#include "i18n/catalogue.h"

namespace {

const char domain[] = "qelvo-cli";
bool chosen = false;

std::string LocaleFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof path) return QELVO_INSTALLED_LOCALEDIR;
    std::string folder(path, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    return folder + QELVO_LOCALEDIR_FROM_BINDIR;
}

}  // namespace

void ChooseLanguage() {
    // The messages' category only: LC_NUMERIC and the others stay "C".
    std::setlocale(LC_MESSAGES, "");
    if (!chosen) {
        bindtextdomain(domain, LocaleFolder().c_str());
        bind_textdomain_codeset(domain, "UTF-8");
        chosen = true;
    }
}

const char* TranslateText(const char* msgid) { return chosen ? dgettext(domain, msgid) : msgid; }

const char* TranslatePlural(const char* singular, const char* plural, std::uint64_t n) {
    if (!chosen) return n == 1 ? singular : plural;
    // Only the count's plural form matters; one beyond gettext's range has
    // the form of the largest.
    const unsigned long count = n > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(n);
    return dngettext(domain, singular, plural, count);
}
