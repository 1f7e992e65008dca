// The catalogue: the language chosen by gettext's rules, the embedded
// catalogues' lookup (MoCatalogue, Windows) agreeing with gettext (Linux),
// their plural rules, the choice among them by the UI language, and
// qelvo-cli's messages in both languages.
#include <gtest/gtest.h>
#include <libintl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audit/reason_words.h"
#include "cli_run.h"
#include "i18n/catalogue.h"
#include "i18n/embedded_catalogues.h"
#include "i18n/mo_catalogue.h"
#include "i18n/plural_rule.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QELVO_LEAK_CHECKS 1
#endif
#endif
#include "io/failure.h"

namespace {

std::vector<unsigned char> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The user's settings, as the environment gives them to a program; null
// unsets a variable.
struct Settings {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
};

void Set(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

void ChooseFrom(const Settings& settings) {
    Set("LANGUAGE", settings.language);
    Set("LC_ALL", settings.lcAll);
    Set("LC_MESSAGES", settings.lcMessages);
    Set("LANG", settings.lang);
    ChooseLanguage();
}

const Settings english{nullptr, "C.UTF-8", nullptr, nullptr};
// Chinese without the zh_CN locale: LANGUAGE, which gettext follows in any
// locale but C.
const Settings chinese{"zh_CN", "C.UTF-8", nullptr, nullptr};

class Catalogue : public testing::Test {
protected:
    void TearDown() override { ChooseFrom({nullptr, "C", nullptr, nullptr}); }
};

TEST_F(Catalogue, TheLanguageIsChosenByGettextsRules) {
    ASSERT_NE(std::setlocale(LC_MESSAGES, "zh_CN.UTF-8"), nullptr) << "no zh_CN.UTF-8 locale: run scripts/setup";
    const struct {
        Settings settings;
        bool chinese;
        const char* why;
    } cases[] = {
        {{nullptr, nullptr, nullptr, "zh_CN.UTF-8"}, true, "LANG"},
        {{nullptr, nullptr, nullptr, "C.UTF-8"}, false, "LANG"},
        {{nullptr, nullptr, nullptr, nullptr}, false, "nothing set"},
        {{nullptr, nullptr, "C.UTF-8", "zh_CN.UTF-8"}, false, "LC_MESSAGES before LANG"},
        {{nullptr, nullptr, "zh_CN.UTF-8", "C.UTF-8"}, true, "LC_MESSAGES before LANG"},
        {{nullptr, "zh_CN.UTF-8", "C.UTF-8", "C.UTF-8"}, true, "LC_ALL before LC_MESSAGES"},
        {{nullptr, "C.UTF-8", "zh_CN.UTF-8", nullptr}, false, "LC_ALL before LC_MESSAGES"},
        {{"zh_CN", "C.UTF-8", nullptr, nullptr}, true, "LANGUAGE before LC_ALL"},
        {{"en", "zh_CN.UTF-8", nullptr, nullptr}, false, "LANGUAGE before LC_ALL"},
        {{"fr:zh_CN", nullptr, nullptr, "C.UTF-8"}, true, "the first language of LANGUAGE with a catalogue"},
        {{"zh_CN", "C", nullptr, nullptr}, false, "LANGUAGE is ignored in the C locale"},
        {{"zh_TW", "C.UTF-8", nullptr, nullptr}, false, "Traditional Chinese has no catalogue"},
        {{nullptr, nullptr, nullptr, "xx_YY.UTF-8"}, false, "a locale that is not installed"},
    };
    for (const auto& c : cases) {
        ChooseFrom(c.settings);
        EXPECT_STREQ(_("standard input"), c.chinese ? "标准输入" : "standard input") << c.why;
        // Only the messages' category: numbers are written as ever.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << c.why;
    }
}

TEST_F(Catalogue, TheEmbeddedLookupAgreesWithGettext) {
    const std::vector<unsigned char> bytes = ReadFile(QELVO_CATALOGUE_MO);
    const MoCatalogue catalogue(bytes.data(), bytes.size());
    ASSERT_GT(catalogue.Count(), 30u);
    ChooseFrom(chinese);
    EXPECT_STREQ(catalogue.Original(0), "");  // the header
    for (std::size_t i = 1; i < catalogue.Count(); ++i) {
        const char* original = catalogue.Original(i);
        ASSERT_NE(catalogue.Find(original), nullptr) << original;
        EXPECT_STREQ(catalogue.Find(original), _(original)) << original;
        // Names such as "KeePass XML" are the same in both languages.
        EXPECT_STRNE(catalogue.Find(original), "") << original;
    }
    EXPECT_EQ(catalogue.Find("a text no one wrote"), nullptr);
    EXPECT_EQ(catalogue.Find("standard inpu"), nullptr);
    EXPECT_EQ(catalogue.Find("standard input "), nullptr);
}

TEST_F(Catalogue, APluralEntryGivesItsOneFormAndIsFoundAmongOthers) {
    const std::vector<unsigned char> bytes = ReadFile(QELVO_TEST_PLURAL_MO);
    const MoCatalogue catalogue(bytes.data(), bytes.size());
    EXPECT_STREQ(catalogue.Find("%s"), "排在复数条目之前");
    EXPECT_STREQ(catalogue.Find("%s entry"), "%s 个条目");
    EXPECT_STREQ(catalogue.Find("%s entrz"), "排在复数条目之后");
    EXPECT_EQ(catalogue.Find("%s entries"), nullptr);  // the plural is no key
    EXPECT_EQ(catalogue.Find("not translated"), nullptr);
}

// The numbers a plural rule is tried on: every one to 1000, around the
// powers of ten and two, and the largest.
std::vector<std::uint64_t> PluralTestNumbers() {
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t n = 0; n <= 1000; ++n) numbers.push_back(n);
    for (std::uint64_t power = 10000; power != 0 && power <= UINT64_MAX / 10; power *= 10)
        for (std::uint64_t k = 0; k < 25; ++k) numbers.push_back(power - 12 + k);
    for (int bits = 11; bits < 64; ++bits)
        for (std::uint64_t k = 0; k < 5; ++k) numbers.push_back((std::uint64_t{1} << bits) - 2 + k);
    for (std::uint64_t k = 0; k < 5; ++k) numbers.push_back(UINT64_MAX - k);
    return numbers;
}

TEST_F(Catalogue, PluralFormsAreGettextsWithThreeForms) {
    const std::vector<unsigned char> bytes = ReadFile(QELVO_TEST_THREE_FORMS_MO);
    const MoCatalogue catalogue(bytes.data(), bytes.size());
    ASSERT_EQ(catalogue.Plural().Forms(), 3u);
    ChooseFrom({"pl", "C.UTF-8", nullptr, nullptr});
    const char* domain = "qelvo-three-forms";
    ASSERT_NE(bindtextdomain(domain, QELVO_TEST_LOCALE_DIR), nullptr);
    ASSERT_NE(bind_textdomain_codeset(domain, "UTF-8"), nullptr);
    for (const std::uint64_t n : PluralTestNumbers()) {
        for (const auto& entry : {std::pair{"%s file", "%s files"}, std::pair{"%s line", "%s lines"}}) {
            const char* form = catalogue.FindPlural(entry.first, n);
            ASSERT_NE(form, nullptr) << n;
            ASSERT_STREQ(form, dngettext(domain, entry.first, entry.second, n)) << n;
        }
    }
    EXPECT_STREQ(catalogue.FindPlural("%s file", 1), "%s plik");
    EXPECT_STREQ(catalogue.FindPlural("%s file", 22), "%s pliki");
    EXPECT_STREQ(catalogue.FindPlural("%s file", 12), "%s plików");
    // A plain entry asked for a plural gives its one text; no entry, null.
    EXPECT_STREQ(catalogue.FindPlural("%s folder", 5), "%s katalog");
    EXPECT_EQ(catalogue.FindPlural("%s files", 5), nullptr);
    EXPECT_EQ(catalogue.FindPlural("%s fil", 5), nullptr);
    EXPECT_STREQ(catalogue.PluralOriginal(0), nullptr);  // the header
}

// A compiled catalogue as msgfmt writes it: the header (the translation of
// "") and one plural entry "one"/"many" whose forms are "form 0", "form 1"...
std::vector<unsigned char> CompiledCatalogue(const std::string& header, std::size_t forms) {
    std::string translation;
    for (std::size_t k = 0; k < forms; ++k)
        translation += (k > 0 ? std::string(1, '\0') : "") + "form " + std::to_string(k);
    const std::vector<std::pair<std::string, std::string>> entries = {{"", header},
                                                                      {std::string("one\0many", 8), translation}};
    std::vector<unsigned char> bytes;
    auto word = [&bytes](std::size_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
    };
    const std::size_t count = entries.size(), originals = 28, translations = originals + 8 * count;
    word(0x950412DE);
    word(0);
    word(count);
    word(originals);
    word(translations);
    word(0);  // no hash table
    word(translations + 8 * count);
    std::size_t at = translations + 8 * count;
    std::string texts;
    for (const bool translated : {false, true}) {
        for (const auto& entry : entries) {
            const std::string& text = translated ? entry.second : entry.first;
            word(text.size());
            word(at + texts.size());
            texts += text + '\0';
        }
    }
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

// gettext's form for n. glibc's parser of plural rules keeps what it had
// built of a rule it refuses: glibc's memory, not this program's, so the leak
// checker is told to look away while gettext reads the rule.
const char* GettextPlural(const std::string& domain, std::uint64_t n) {
#ifdef QELVO_LEAK_CHECKS
    __lsan_disable();
#endif
    const char* form = dngettext(domain.c_str(), "one", "many", n);
#ifdef QELVO_LEAK_CHECKS
    __lsan_enable();
#endif
    return form;
}

// Each rule as the Plural-Forms of a catalogue, read by MoCatalogue and by
// gettext: the same form for every number. Real languages' rules, one with
// every operator (and unsigned wrap-around), one whose number passes the last
// form, and ones gettext refuses, which fall back to its own rule.
TEST_F(Catalogue, PluralRulesChooseTheFormGettextChooses) {
    const struct {
        const char* forms;
        std::size_t count;  // the forms the entry holds
    } rules[] = {
        {"nplurals=1; plural=0;", 1},
        {"nplurals=2; plural=n != 1;", 2},
        {"nplurals=2; plural=n>1;", 2},
        {"nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2;", 3},
        {"nplurals=3; plural=n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2;", 3},
        {"nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 : 2;", 3},
        {"nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;", 3},
        {"nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;", 3},
        {"nplurals=4; plural=n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3;", 4},
        {"nplurals=5; plural=n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4;", 5},
        {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;", 6},
        {"nplurals=4; plural=!(n % 7) ? 3 : (n * 3 + 1) / 4 - 2 <= 5 ? 0 : n - 10 >= 100 ? 1 : !!(n/2 > 30) + 1;", 4},
        {"nplurals=4;plural=n<3?n:n<=9?n-n/2*2+1:n>=1000||!n?3:0;", 4},
        {"nplurals=2; plural=n%3;", 2},
        {"nplurals=3; plural=n%3;", 2},
        {"nplurals=2; plural=n ==;", 2},
        {"nplurals=2; plural=(n;", 2},
        {"nplurals=x; plural=0;", 2},
        {"", 2},
    };
    ChooseFrom({"xx", "C.UTF-8", nullptr, nullptr});
    char folder[] = "/tmp/qelvo-plural-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string messages = std::string(folder) + "/xx/LC_MESSAGES";
    std::filesystem::create_directories(messages);
    const std::vector<std::uint64_t> numbers = PluralTestNumbers();
    int index = 0;
    for (const auto& rule : rules) {
        const std::string header = std::string("Content-Type: text/plain; charset=UTF-8\n") +
                                   (*rule.forms != 0 ? "Plural-Forms: " + std::string(rule.forms) + "\n" : "");
        const std::vector<unsigned char> bytes = CompiledCatalogue(header, rule.count);
        const std::string domain = "qelvo-rule-" + std::to_string(index++);
        std::ofstream(messages + "/" + domain + ".mo", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_NE(bindtextdomain(domain.c_str(), folder), nullptr);
        const MoCatalogue catalogue(bytes.data(), bytes.size());
        for (const std::uint64_t n : numbers) {
            const char* form = catalogue.FindPlural("one", n);
            ASSERT_NE(form, nullptr) << rule.forms;
            ASSERT_STREQ(form, GettextPlural(domain, n)) << rule.forms << " for " << n;
        }
    }
    std::filesystem::remove_all(folder);
}

// The rule's bounds and what it refuses, which leaves it as it was; a
// division by zero gives the first form.
TEST(PluralRule, RefusesWhatIsNoRuleAndDividesByZeroToTheFirstForm) {
    const std::string nested = "nplurals=2; plural=" + std::string(PluralRule::MaxNesting, '(') + "n" +
                               std::string(PluralRule::MaxNesting, ')') + " > 1;";
    const std::string tooDeep = "nplurals=2; plural=" + std::string(PluralRule::MaxNesting + 1, '(') + "n" +
                                std::string(PluralRule::MaxNesting + 1, ')') + " > 1;";
    std::string manyNodes = "nplurals=2; plural=n";  // each +n adds two nodes, up to MaxNodes - 1
    for (std::size_t k = 0; k < (PluralRule::MaxNodes - 1) / 2; ++k) manyNodes += "+n";
    const struct {
        std::string forms;
        bool parses;
    } cases[] = {
        {"nplurals=2; plural=n > 1;", true},
        {"nplurals = 2 ; plural = n > 1 ;", true},
        {"nplurals=2; plural=n > 1", true},
        {"nplurals=6; plural=n > 1;", true},
        {nested, true},
        {manyNodes + ";", true},
        {manyNodes + "+n;", false},
        {tooDeep, false},
        {"nplurals=7; plural=n > 1;", false},
        {"nplurals=0; plural=0;", false},
        {"nplurals=2;", false},
        {"plural=n > 1;", false},
        {"nplurals=2; plural=;", false},
        {"nplurals=2; plural=n >;", false},
        {"nplurals=2; plural=(n > 1;", false},
        {"nplurals=2; plural=n > 1);", false},
        {"nplurals=2; plural=n ? 1;", false},
        {"nplurals=2; plural=n ? 1 :;", false},
        {"nplurals=2; plural=n = 1;", false},
        {"nplurals=2; plural=n & 1;", false},
        {"nplurals=2; plural=n | 1;", false},
        {"nplurals=2; plural=n <> 1;", false},
        {"nplurals=2; plural=-n;", false},
        {"nplurals=2; plural=x;", false},
        {"nplurals=2; plural=n 1;", false},
        {"nplurals=2; plural=18446744073709551615 > n;", true},
        {"nplurals=2; plural=18446744073709551616 > n;", false},
    };
    for (const auto& c : cases) {
        PluralRule rule;
        ASSERT_TRUE(rule.Parse("nplurals=3; plural=2;"));
        EXPECT_EQ(rule.Parse(c.forms), c.parses) << c.forms;
        if (!c.parses) {
            EXPECT_EQ(rule.FormOf(5), 2u) << c.forms;
        }
    }

    PluralRule rule;
    EXPECT_EQ(rule.Forms(), 2u);  // gettext's own until a rule parses
    EXPECT_EQ(rule.FormOf(1), 0u);
    EXPECT_EQ(rule.FormOf(0), 1u);
    ASSERT_TRUE(rule.Parse("nplurals=3; plural=n ? 2 : 1 / n;"));
    EXPECT_EQ(rule.FormOf(0), 0u);
    EXPECT_EQ(rule.FormOf(4), 2u);
    // Only what is needed is evaluated: no division by zero here.
    ASSERT_TRUE(rule.Parse("nplurals=3; plural=n && 4 % n == 0 || !n && 2;"));
    EXPECT_EQ(rule.FormOf(0), 1u);
    EXPECT_EQ(rule.FormOf(2), 1u);
    EXPECT_EQ(rule.FormOf(3), 0u);
}

// The catalogue for each UI language: one of its language and country, one
// that names it in its header, one of its language alone; none, English.
TEST_F(Catalogue, TheUiLanguageChoosesTheCatalogue) {
    const std::vector<unsigned char> simplified = ReadFile(QELVO_CATALOGUE_MO);
    const std::string plain = "Content-Type: text/plain; charset=UTF-8\n";
    const std::vector<unsigned char> french = CompiledCatalogue(plain, 2), canadian = CompiledCatalogue(plain, 2),
                                     brazilian = CompiledCatalogue(plain, 2),
                                     traditional = CompiledCatalogue(
                                         plain + std::string(UiLanguagesField) + ": zh_TW zh_HK zh_MO\n", 1);
    const EmbeddedCatalogue catalogues[] = {
        {"fr", french.data(), french.size()},
        {"pt_BR", brazilian.data(), brazilian.size()},
        {"zh_CN", simplified.data(), simplified.size()},
        {"zh_TW", traditional.data(), traditional.size()},
        {"fr_CA", canadian.data(), canadian.size()},
    };
    const std::map<std::string, const char*> cases = {
        {"zh_CN", "zh_CN"}, {"zh_SG", "zh_CN"}, {"zh_TW", "zh_TW"}, {"zh_HK", "zh_TW"}, {"zh_MO", "zh_TW"},
        {"fr_FR", "fr"},    {"fr_BE", "fr"},    {"fr_CA", "fr_CA"}, {"pt_BR", "pt_BR"}, {"pt_PT", nullptr},
        {"en_US", nullptr}, {"zh_XX", nullptr}, {"", nullptr},      {"f", nullptr},
    };
    for (const auto& [uiLanguage, expected] : cases) {
        const EmbeddedCatalogue* chosen = CatalogueFor(uiLanguage, catalogues, std::size(catalogues));
        EXPECT_STREQ(chosen != nullptr ? chosen->name : nullptr, expected) << uiLanguage;
    }
}

TEST_F(Catalogue, BytesThatAreNoWholeCatalogueTranslateNothing) {
    const std::vector<unsigned char> good = ReadFile(QELVO_TEST_PLURAL_MO);
    ASSERT_STREQ(MoCatalogue(good.data(), good.size()).Find("%s entry"), "%s 个条目");
    const struct {
        const char* what;
        void (*spoil)(std::vector<unsigned char>&);
    } cases[] = {
        {"cut short", [](std::vector<unsigned char>& bytes) { bytes.resize(bytes.size() - 1); }},
        {"only the header's start", [](std::vector<unsigned char>& bytes) { bytes.resize(19); }},
        {"another magic number", [](std::vector<unsigned char>& bytes) { bytes[0] ^= 1; }},
        {"big-endian", [](std::vector<unsigned char>& bytes) { std::reverse(bytes.begin(), bytes.begin() + 4); }},
        {"a later major revision", [](std::vector<unsigned char>& bytes) { bytes[6] = 1; }},
        {"more entries than the tables hold", [](std::vector<unsigned char>& bytes) { bytes[11] = 0x10; }},
        {"a text past the end",
         [](std::vector<unsigned char>& bytes) {
             // The offset of the first translation (its table's first pair).
             const std::size_t table = bytes[16] | bytes[17] << 8;
             bytes[table + 6] = 0x10;
         }},
        {"a text without its NUL",
         [](std::vector<unsigned char>& bytes) {
             const std::size_t table = bytes[12] | bytes[13] << 8;
             bytes[table + 8] += 1;  // the second original one byte longer
         }},
        {"the originals out of order",
         [](std::vector<unsigned char>& bytes) {
             const std::size_t table = bytes[12] | bytes[13] << 8;
             std::swap_ranges(bytes.begin() + table + 8, bytes.begin() + table + 16, bytes.begin() + table + 16);
         }},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes = good;
        c.spoil(bytes);
        const MoCatalogue catalogue(bytes.data(), bytes.size());
        EXPECT_EQ(catalogue.Count(), 0u) << c.what;
        EXPECT_EQ(catalogue.Find("%s entry"), nullptr) << c.what;
    }
}

// qelvo-cli's messages, English and Chinese side by side: the error on
// standard error, or the first lines of standard output.
TEST_F(Catalogue, QelvoCliSpeaksBothLanguages) {
    cli_run::Files() = {{"a.txt", "abcdEFGH\n"}};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::size_t outputCapacity;
        bool standardOutput;
        const char* english;
        const char* chinese;
    } cases[] = {
        {"usage error",
         {"--length", "2"},
         SIZE_MAX,
         false,
         "qelvo-cli: option --length takes a whole number from 3 to 35, not '2'\n",
         "qelvo-cli: 选项 --length 的参数应为 3 到 35 之间的整数，不能是 '2'\n"},
        {"unknown option",
         {"-x"},
         SIZE_MAX,
         false,
         "qelvo-cli: unknown option '-x'; see qelvo-cli --help\n",
         "qelvo-cli: 未知选项 '-x'；用法见 qelvo-cli --help\n"},
        {"ambiguous option",
         {"--rat"},
         SIZE_MAX,
         false,
         "qelvo-cli: option '--rat' is ambiguous: --rating, --rate\n",
         "qelvo-cli: 选项 '--rat' 有歧义，可能是：--rating, --rate\n"},
        {"options that do not go together",
         {"--rate", "--tick", "5"},
         SIZE_MAX,
         false,
         "qelvo-cli: option --tick does not go with --rate\n",
         "qelvo-cli: 选项 --tick 不能与 --rate 一起使用\n"},
        {"file not found",
         {"--rate", "a.txt", "missing.txt"},
         SIZE_MAX,
         false,
         "qelvo-cli: missing.txt: No such file or directory\n",
         "qelvo-cli: missing.txt: 文件或目录不存在\n"},
        {"write error",
         {"--tick", "1000"},
         0,
         false,
         "qelvo-cli: write error: No space left on device\n",
         "qelvo-cli: 写入出错：设备上没有剩余空间\n"},
        {"help",
         {"--help"},
         SIZE_MAX,
         true,
         "Usage: qelvo-cli [-l N] [-c SET] [-t T] [-n K] [-r]\n  or:  qelvo-cli --rate [FILE]...\n",
         "用法：qelvo-cli [-l N] [-c SET] [-t T] [-n K] [-r]\n  或：qelvo-cli --rate [FILE]...\n"},
        {"version", {"--version"}, SIZE_MAX, true, "qelvo-cli " QELVO_VERSION "\n", "qelvo-cli " QELVO_VERSION "\n"},
        {"ratings, the same in both",
         {"--tick", "1000", "--rating"},
         SIZE_MAX,
         true,
         "CYwGQknM\t一般\n",
         "CYwGQknM\t一般\n"},
    };
    for (const auto& c : cases) {
        for (const bool inChinese : {false, true}) {
            ChooseFrom(inChinese ? chinese : english);
            cli_run::TextSource in("");
            const cli_run::Result run = cli_run::Run(c.args, in, c.outputCapacity);
            const std::string& text = c.standardOutput ? run.out : run.err;
            const std::string expected = inChinese ? c.chinese : c.english;
            EXPECT_EQ(text.substr(0, expected.size()), expected) << c.what;
        }
    }
    cli_run::Files().clear();
}

TEST_F(Catalogue, StandardInputIsNamedInTheLanguage) {
    for (const bool inChinese : {false, true}) {
        ChooseFrom(inChinese ? chinese : english);
        cli_run::TextSource in("abc", 0, FailureText(Failure::InputOutput));
        EXPECT_EQ(cli_run::Run({"--rate"}, in).err, inChinese ? "qelvo-cli: 标准输入: 输入/输出错误\n"
                                                              : "qelvo-cli: standard input: Input/output error\n");
    }
}

// Inputs that hold passwords where a careless message would quote them: no
// password of any of them reaches any output, in either language, human or
// JSON, from a file or from standard input.
TEST_F(Catalogue, NoPasswordOfAnInputInAnyMessage) {
    const std::string qelvoList =
        cli_run::Run({"--tick", "1", "-l", "12", "-c", "dluo"}).out + cli_run::Run({"--tick", "1000", "-n", "5"}).out;
    const struct {
        std::string text;
        std::vector<std::string> args;  // besides --audit
        std::vector<std::string> passwords;
        const char* fileLine;  // a part of the English per-file line, or null for a refusal
    } cases[] = {
        // Keeper writes no header; so does an export whose header was cut off.
        {"Personal,Gmail,alice,6vEQge7p7P7U,https://x,n\nWork,Bank,bob,Xk3;pQ9z7,https://y,m\n",
         {},
         {"6vEQge7p7P7U", "Gmail", "Xk3;pQ9z7"},
         nullptr},
        {"Personal,Gmail,alice,6vEQge7p7P7U,https://x,n\n",
         {"--format", "keepassxc"},
         {"6vEQge7p7P7U", "Gmail"},
         nullptr},
        {"Personal;Gmail;alice;6vEQge7p7P7U\n", {"--format", "chrome"}, {"6vEQge7p7P7U", "Gmail"}, nullptr},
        {"Personal,Gmail,alice,6vEQge7p7P7U\nW,B,b,Xk3pQ9z7\n", {"--column", "password"}, {"6vEQge7p7P7U"}, nullptr},
        {"name,url,6vEQge7p7P7U,Zq;8bT1x\nn,u,a,b\n", {}, {"6vEQge7p7P7U", "Zq;8bT1x"}, nullptr},
        {"mzL%5z,Q2YoE\n", {}, {"mzL%5z", "Q2YoE"}, nullptr},
        // Lists of passwords whose first holds a comma.
        {qelvoList, {}, {"mzL%5z", "Q2YoE", "CYwGQknM"}, "read one password a line, 6 entries"},
        {"Tiger,Lily\nhunter22\nqwerty12\n", {}, {"Tiger", "Lily", "hunter22"}, "read one password a line, 3 entries"},
        // Records that cannot be read.
        {"Group,Title,Username,Password,URL,Notes\nG,T,u,\"s3cr\"et9,x,n\n", {}, {"s3cr", "et9"}, "0 entries"},
        {"{\"items\": [{\"type\": 1, \"name\": \"n\", \"login\": {\"password\": \"s3cretJs0n\"}}, {\"s3cretTwo\"",
         {},
         {"s3cretJs0n", "s3cretTwo"},
         nullptr},
    };
    for (const auto& c : cases) {
        cli_run::Files() = {{"in.csv", c.text}};
        for (const bool inChinese : {false, true}) {
            ChooseFrom(inChinese ? chinese : english);
            for (const bool json : {false, true}) {
                for (const bool fromFile : {true, false}) {
                    std::vector<std::string> args = {"--audit"};
                    args.insert(args.end(), c.args.begin(), c.args.end());
                    if (json) args.push_back("--json");
                    if (fromFile) args.push_back("in.csv");
                    const cli_run::Result run = cli_run::Run(args, fromFile ? std::string() : c.text);
                    SCOPED_TRACE(c.text.substr(0, 40) + (json ? " json" : "") + (inChinese ? " zh" : ""));
                    for (const std::string& password : c.passwords) {
                        EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
                        EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
                    }
                    if (!inChinese && !json && c.fileLine) {
                        EXPECT_NE(run.out.find(c.fileLine), std::string::npos) << run.out;
                    }
                    if (!c.fileLine) {
                        EXPECT_EQ(run.status, 2);
                    }
                }
            }
        }
    }
    cli_run::Files().clear();
}

// The reasons through the command line, in its words, in both languages;
// the window's words for the same reasons name no option and no program.
TEST_F(Catalogue, ReasonsAreWordedForEachFrontEndInBothLanguages) {
    const struct {
        const char* what;
        std::string text;
        const char* english;
        const char* chinese;
    } cases[] = {
        {"kdbx", "\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5rest", "a KeePass database, not an export: export it first",
         "keepassxc-cli export --format csv DB | qelvo-cli --audit"},
        {"no header", "a1,b2,c3\nd4,e5,f6\n", "1: no header: the first line names no column", "没有表头"},
        {"unknown header", "q1,w2\n", "1: the first line is no header this program knows", "不是本程序认识的表头"},
        {"no password column", "name,login,x,y\n1,2,3,4\n",
         "1: a CSV export with name, login and 2 other columns; none names a password", "name, login 和另外 2 列"},
        {"CSV record", "Group,Title,Username,Password,URL,Notes\nG,T,u,\"p\"w,x,n\n",
         "2: text after the closing quote of a field", "2: 字段的结束引号后面还有文字"},
        {"encrypted", "{\"encrypted\": true, \"items\": []}", "export the vault again from Bitwarden",
         "无法读取加密的导出文件"},
    };
    for (const auto& c : cases) {
        cli_run::Files() = {{"in", c.text}};
        for (const bool inChinese : {false, true}) {
            ChooseFrom(inChinese ? chinese : english);
            const std::string err = cli_run::Run({"--audit", "in"}).err;
            EXPECT_NE(err.find(inChinese ? c.chinese : c.english), std::string::npos) << c.what << ": " << err;
        }
    }
    cli_run::Files().clear();

    // Every reason in the window's words: none names an option, a pipeline
    // or a program to run, except those that only options bring about.
    const ReasonCode optionsOnly[] = {ReasonCode::NotThatSyntax,          ReasonCode::TextNotThatFormat,
                                      ReasonCode::OtherFormatHeader,      ReasonCode::NoHeaderForColumn,
                                      ReasonCode::ColumnNotForPairs,      ReasonCode::NoColumnGiven,
                                      ReasonCode::NoFormatPasswordColumn, ReasonCode::NoGivenColumn,
                                      ReasonCode::ColumnOnlyForCsv,       ReasonCode::ColumnWithoutHeader};
    for (const bool inChinese : {false, true}) {
        ChooseFrom(inChinese ? chinese : english);
        for (int code = 0; code < ReasonCodeCount; ++code) {
            Reason reason(static_cast<ReasonCode>(code), 1);
            reason.AddColumn(KnownColumnName("name"));
            reason.format = ExportFormat::KeePassXC;
            reason.cause = ReasonCode::CsvStrayQuote;
            const std::string cli = ReasonText(reason, ReasonAudience::CommandLine);
            const std::string window = ReasonText(reason, ReasonAudience::Window);
            EXPECT_FALSE(cli.empty()) << ReasonCodeName(reason.code);
            EXPECT_EQ(EnglishReasonText(reason),
                      (ChooseFrom(english), ReasonText(reason, ReasonAudience::CommandLine)));
            ChooseFrom(inChinese ? chinese : english);
            if (std::find(std::begin(optionsOnly), std::end(optionsOnly), reason.code) != std::end(optionsOnly))
                continue;
            for (const char* word : {"--", "qelvo-cli", "keepassxc-cli", " | "})
                EXPECT_EQ(window.find(word), std::string::npos) << ReasonCodeName(reason.code) << ": " << window;
        }
        EXPECT_EQ(ReasonText(Reason(ReasonCode::KeePassDatabase, 0), ReasonAudience::Window),
                  inChinese ? "这是 KeePass 数据库本身，不是导出文件：在 KeePass 或 KeePassXC 里用「文件/数据库 → "
                              "导出」导出为 XML 或 CSV，再打开导出的文件。"
                            : "this is the KeePass database itself, not an export: in KeePass or KeePassXC, export "
                              "it as XML or CSV with File/Database → Export, then open the exported file.");
    }
}

// --json is for programs: the same bytes whatever the language, with each
// refusal's code and its English words.
TEST_F(Catalogue, JsonIsTheSameInEveryLanguage) {
    cli_run::Files() = {{"a.kdbx", "\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5rest"},
                        {"b.csv", "a1,b2,c3\nd4,e5,f6\n"},
                        {"c.csv", "name,login,x\n1,2,3\n"},
                        {"d.csv", "Group,Title,Username,Password,URL,Notes\nG,T,u,\"p\"w,x,n\nG,T,u,pw,x,n\n"},
                        {"e.json", "{\"encrypted\": true, \"items\": []}"},
                        {"f.xml", "<?xml version=\"1.0\"?>\n<KeePassFile><Root>\n"},
                        // A list's entries, which have no names but their lines.
                        {"g.txt", "CYwGQknM\nhunter2\n"}};
    std::string outputs[2];
    for (const bool inChinese : {false, true}) {
        ChooseFrom(inChinese ? chinese : english);
        outputs[inChinese] = cli_run::Run({"--audit", "--json", "--all", "a.kdbx", "b.csv", "c.csv", "d.csv", "e.json",
                                           "f.xml", "g.txt"})
                                 .out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    for (const char* code : {"\"entry\": \"line 1\"", "\"code\": \"keepass-database\"", "\"code\": \"no-header\"",
                             "\"code\": \"no-password-column\"", "\"code\": \"encrypted-export\""})
        EXPECT_NE(outputs[0].find(code), std::string::npos) << code << "\n" << outputs[0];
    cli_run::Files().clear();
}

}  // namespace
