// The texts beside the program that describe it: the bash completion held
// to the table of options, the synopsis to the options, and the Chinese
// manual's prose to the English one's sections and to the table of formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli_run.h"
#include "engine/classes.h"
#include "engine/qelvo_engine.h"
#include "exports/export_formats.h"

namespace {

std::string SourceFile(const std::string& path) {
    std::ifstream file(std::string(QELVO_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> list{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    return list;
}

std::vector<std::string> Sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

// The branches of the completion's "case $prev in": each pattern, as
// "--format" or "-l", with the body of its branch.
std::map<std::string, std::string> ValueBranches(const std::string& script) {
    const std::size_t start = script.find("case $prev in");
    const std::size_t end = script.find("esac", start);
    std::map<std::string, std::string> branches;
    const std::string block = script.substr(start, end - start);
    static const std::regex branch(R"(\n\s*([-a-z| ]+)\)\n([\s\S]*?);;)");
    for (std::sregex_iterator at(block.begin(), block.end(), branch), last; at != last; ++at) {
        std::string patterns = (*at)[1];
        std::replace(patterns.begin(), patterns.end(), '|', ' ');
        for (const std::string& pattern : Words(patterns)) branches[pattern] = (*at)[2];
    }
    return branches;
}

// The words of compgen -W "..." in a branch, its line continuations joined.
std::vector<std::string> OfferedWords(std::string body) {
    body = std::regex_replace(body, std::regex("\\\\\n"), " ");
    std::smatch words;
    if (!std::regex_search(body, words, std::regex("compgen -W \"([^\"]*)\""))) return {};
    return Words(words[1]);
}

TEST(Completion, OffersTheTableOfOptionsValues) {
    const std::string script = SourceFile("cli/qelvo-cli.bash-completion");
    ASSERT_FALSE(script.empty());
    std::map<std::string, std::string> branches = ValueBranches(script);
    ASSERT_FALSE(branches.empty());
    std::string allClasses;
    char letters[ClassLetterCount];
    allClasses.assign(letters, WriteClassLetters(DigitClass | LowerClass | UpperClass | OtherClass, letters));
    for (const OptionRow& row : OptionTable()) {
        const std::string name = std::string("--") + row.name;
        SCOPED_TRACE(name);
        const auto branch = branches.find(name);
        if (row.argument == nullptr) {
            // Completed as an option: the next word is not its value.
            EXPECT_EQ(branch, branches.end());
            if (row.letter != 0) {
                EXPECT_EQ(branches.count(std::string("-") + row.letter), 0u);
            }
            continue;
        }
        ASSERT_NE(branch, branches.end()) << "an option's value is completed as an operand";
        const std::string body = branch->second;
        if (row.letter != 0) {
            EXPECT_EQ(branches[std::string("-") + row.letter], body) << "its short name";
        }
        switch (row.values) {
            case OptionValues::None: EXPECT_EQ(Words(body), std::vector<std::string>{"return"}); break;
            case OptionValues::Lengths:
                EXPECT_NE(
                    body.find("{" + std::to_string(MinPasswordLength) + ".." + std::to_string(MaxPasswordLength) + "}"),
                    std::string::npos);
                break;
            case OptionValues::ClassLetters: {
                std::string loop = "for letter in";
                for (char letter : allClasses) loop += std::string(" ") + letter;
                EXPECT_NE(body.find(loop + ";"), std::string::npos) << body;
                break;
            }
            case OptionValues::Formats:
            case OptionValues::Encodings:
                EXPECT_EQ(Sorted(OfferedWords(body)), Sorted(OptionValueNames(row.values)));
                break;
        }
        branches.erase(name);
        if (row.letter != 0) branches.erase(std::string("-") + row.letter);
    }
    for (const auto& rest : branches) ADD_FAILURE() << "no such option in the table: " << rest.first;

    // Operands are files after the options whose modes read them.
    std::smatch modes;
    ASSERT_TRUE(std::regex_search(script, modes, std::regex(R"(case \$word in\n\s*([-a-z| ]+)\))")));
    std::string patterns = modes[1];
    std::replace(patterns.begin(), patterns.end(), '|', ' ');
    std::vector<std::string> readers;
    for (const OptionRow& row : OptionTable())
        if (row.readsFiles) readers.push_back(std::string("--") + row.name);
    EXPECT_EQ(Sorted(Words(patterns)), Sorted(readers));
}

// The --format and --encoding values the table offers are those the parser takes.
TEST(Completion, TableValuesAreTaken) {
    for (const OptionRow& row : OptionTable()) {
        if (row.values != OptionValues::Formats && row.values != OptionValues::Encodings) continue;
        const std::vector<std::string> names = OptionValueNames(row.values);
        EXPECT_FALSE(names.empty()) << row.name;
        for (const std::string& value : names) {
            Options options;
            EXPECT_EQ(ParseArgs({"--audit", std::string("--") + row.name + "=" + value}, options), "") << value;
        }
    }
}

// Every option of the table is in the synopsis, the first lines of --help.
TEST(Help, SynopsisNamesEveryOption) {
    const std::string help = cli_run::Run({"--help"}).out;
    const std::string synopsis = help.substr(0, help.find("\n\n"));
    for (const OptionRow& row : OptionTable()) {
        const std::string name = std::string("--") + row.name;
        const bool named = std::regex_search(synopsis, std::regex(name + "\\b")) ||
                           (row.letter != 0 && synopsis.find(std::string("[-") + row.letter) != std::string::npos);
        EXPECT_TRUE(named) << name;
    }
}

struct Section {
    std::string name;
    std::vector<std::string> headings;  // of its .TP items
};

// A manual page's prose: its [SECTION]s in order, with the first line of
// each .TP item.
std::vector<Section> ManualSections(const std::string& path) {
    std::istringstream text(SourceFile(path));
    std::vector<Section> sections;
    std::string line;
    bool heading = false;
    while (std::getline(text, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
        } else if (heading && !sections.empty()) {
            sections.back().headings.push_back(line);
        }
        heading = line == ".TP";
    }
    return sections;
}

// Whether text holds name as a whole word (not KeePass in KeePassXC).
bool NamesWord(const std::string& text, const std::string& name) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        const bool endsWord = after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

// The managers the table of formats reads, from each row's title (its
// file kind cut off: "Chrome or Edge CSV" names Chrome and Edge, "Dashlane
// ZIP" Dashlane).
std::set<std::string> Managers() {
    std::set<std::string> managers;
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.format == ExportFormat::PasswordColumn || row.format == ExportFormat::Column ||
            row.format == ExportFormat::Lines)
            continue;
        std::string title = row.title;
        title = std::regex_replace(title, std::regex(" (CSV|JSON|XML|ZIP|1PUX( data)?)( \\(.*\\))?$"), "");
        for (std::size_t start = 0, end; start <= title.size(); start = end + 4) {
            end = title.find(" or ", start);
            if (end == std::string::npos) end = title.size();
            managers.insert(title.substr(start, end - start));
        }
    }
    return managers;
}

TEST(Manual, ChineseProseHasTheEnglishSectionsAndManagers) {
    // Each English section's Chinese name.
    const std::vector<std::pair<std::string, std::string>> sectionNames = {
        {"<SYNOPSIS", "<摘要"}, {"DESCRIPTION", "描述"},       {"AUDIT YOUR PASSWORD MANAGER", "审计密码管理器"},
        {"SECURITY", "安全性"}, {">EXIT STATUS", ">退出状态"}, {"EXAMPLES", "示例"},
        {"SEE ALSO", "参见"},
    };
    const std::vector<Section> english = ManualSections("cli/qelvo-cli.h2m");
    const std::vector<Section> chinese = ManualSections("cli/qelvo-cli.zh_CN.h2m");
    ASSERT_EQ(english.size(), sectionNames.size());
    ASSERT_EQ(chinese.size(), sectionNames.size());
    const std::set<std::string> managers = Managers();
    ASSERT_GT(managers.size(), 10u);
    for (std::size_t i = 0; i < sectionNames.size(); ++i) {
        EXPECT_EQ(english[i].name, sectionNames[i].first);
        EXPECT_EQ(chinese[i].name, sectionNames[i].second);
        // Item for item, the same managers.
        ASSERT_EQ(english[i].headings.size(), chinese[i].headings.size()) << english[i].name;
        for (std::size_t k = 0; k < english[i].headings.size(); ++k)
            for (const std::string& manager : managers)
                EXPECT_EQ(NamesWord(english[i].headings[k], manager), NamesWord(chinese[i].headings[k], manager))
                    << manager << " in " << english[i].headings[k] << " / " << chinese[i].headings[k];
    }
    // Every manager has an item in the section on auditing.
    for (const std::string& manager : managers) {
        const std::vector<std::string>& items = english[2].headings;
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const std::string& item) {
            return NamesWord(item, manager);
        })) << manager;
    }
}

}  // namespace
