// The catalogue: the language chosen by gettext's rules, the embedded
// catalogue's lookup (MoCatalogue, Windows) agreeing with gettext (Linux),
// and qelvo-cli's messages in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audit/reason_words.h"
#include "cli_run.h"
#include "i18n/catalogue.h"
#include "i18n/mo_catalogue.h"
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
    const ReasonCode optionsOnly[] = {
        ReasonCode::NotThatSyntax,          ReasonCode::TextNotThatFormat, ReasonCode::OtherFormatHeader,
        ReasonCode::NoHeaderForColumn,      ReasonCode::ColumnNotForPairs, ReasonCode::NoColumnGiven,
        ReasonCode::NoFormatPasswordColumn, ReasonCode::NoGivenColumn,     ReasonCode::ColumnOnlyForCsv};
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
                        {"f.xml", "<?xml version=\"1.0\"?>\n<KeePassFile><Root>\n"}};
    std::string outputs[2];
    for (const bool inChinese : {false, true}) {
        ChooseFrom(inChinese ? chinese : english);
        outputs[inChinese] =
            cli_run::Run({"--audit", "--json", "a.kdbx", "b.csv", "c.csv", "d.csv", "e.json", "f.xml"}).out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    for (const char* code : {"\"code\": \"keepass-database\"", "\"code\": \"no-header\"",
                             "\"code\": \"no-password-column\"", "\"code\": \"encrypted-export\""})
        EXPECT_NE(outputs[0].find(code), std::string::npos) << code << "\n" << outputs[0];
    cli_run::Files().clear();
}

}  // namespace
