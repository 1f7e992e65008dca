// qelvo-cli --audit over the fixture of each password manager: the Qelvo
// passwords found with their tick and classes, common and random ones told
// apart, notes never read, no password shown unless asked, the exit
// statuses a scanner relies on; the report for people, grouped by what to
// do, in plain words, its held entries capped, and its results written
// first should memory run out.
#include "cli/audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audit/auditor.h"
#include "audit/plain_words.h"
#include "cli_run.h"
#include "engine/qelvo_engine.h"
#include "exports/export_reader.h"

namespace {

using cli_run::Files;
using cli_run::Result;
using nlohmann::json;

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(QELVO_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

struct Made {
    const char* password;
    std::uint32_t tick;
    const char* classes;
};

struct FixtureCase {
    const char* file;
    std::vector<Made> made;           // every password Qelvo made, as entries
    std::vector<const char*> hidden;  // Qelvo passwords outside the password field
};

// The ticks and classes from tests/fixtures/README.md.
const FixtureCase fixtures[] = {
    {"keepassxc.csv", {{"6vEQge7p7P7U", 3141592653u, "dlu"}}, {"{=0H=lAvsZUz*8S'"}},
    {"keepass.csv", {{"LAyG3xVx2q", 86400000u, "dlu"}}, {"8vicjdaje4faca"}},
    {"bitwarden.csv", {{"`_htH|H,g,h*", 4000000000u, "dluo"}}, {"fOsiIkFdayvn"}},
    {"bitwarden.json",
     {{"EltxuXcvp5GNqzdj", 999999999u, "dlu"}, {"9R4n7m2MMi", 555555555u, "dlu"}},
     {"f5zen2r7RZQuDRA69WUS"}},
    {"chrome.csv", {{"WrVL52sVctU0e4J", 604800000u, "dlu"}}, {"G93QDMrQqAvf"}},
    {"firefox.csv", {{"JLjaS7P905ie7n", 2147483648u, "dlu"}}, {"wLPoGSbZKeP"}},
    {"1password.csv", {{"bPRc/{~L|pew6", 1600000000u, "dluo"}}, {"b7nfsc142gn4"}},
    {"lastpass.csv", {{"tM3gakzOQ", 100000000u, "dlu"}, {"IS6dU:f97&S$", 500000041u, "dluo"}}, {"WPuhMd2REII4Kux4Gu"}},
    {"apple.csv", {{"6BuuUMTdlGuf", 2000000000u, "dlu"}}, {"EJB}75U)]9~Z8X.T"}},
    {"lines.txt", {{"TRG7AhcFn9UQ", 271828182u, "dlu"}}, {}},
    {"keepassxc.xml", {{"k47Vabrn_<HEXoYp", 3456789012u, "dluo"}}, {"F7uwz83Hwh33wE"}},
    {"keepass2.xml", {{"E8o1IkMhI4s2", 3333333333u, "dlu"}, {"Fi8D)-{5q@`", 246813579u, "dluo"}}, {"xeycdlqeybddyxb"}},
    {"1password6.csv", {{"m3NIAFdFjCYk", 1700000000u, "dlu"}}, {"T7EfpFSrswBKW7"}},
    {"1password4.csv", {{"fyqvcxt6gND", 1357924680u, "dlu"}}, {"vdldiq2rmq2q9"}},
    {"dashlane.csv", {{"}>n`xcP6/y<=", 3600000000u, "dluo"}}, {"4RCpFmM3btVg8Gy"}},
    {"roboform.csv", {{"3y17uQaQz51v", 1111111111u, "dlu"}}, {"QPczB6Y4Ezfg1d"}},
    {"nordpass.csv", {{"E8o1IkMhI4s2enoS", 3333333333u, "dlu"}}, {"KKePLdum8mjL"}},
    {"protonpass.csv", {{"^s\\Dl:[[8N1\\", 55555555u, "dluo"}}, {"wZUUsvzdrf4M919HMk"}},
    {"safeincloud.csv", {{"T7LsNE7E6b", 777777777u, "dlu"}}, {"heCZ9OE5K8ON"}},
    {"enpass.csv", {{"MWpZXJWG81Ye", 999999u, "dlu"}}, {"u7Kl8wPRN4Uj0e"}},
    {"keepassxc-semicolon.csv", {{"6vEQge7p7P7U", 3141592653u, "dlu"}}, {"{=0H=lAvsZUz*8S'"}},
    {"keepassxc-tab.txt", {{"6vEQge7p7P7U", 3141592653u, "dlu"}}, {"{=0H=lAvsZUz*8S'"}},
    {"password-column.csv", {{"qSHQAGDFDi7o", 2020202020u, "dlu"}}, {"wGarGIiGHELI"}},
    {"gbk-excel.csv", {{"VEtAKcwS14O7", 1357913579u, "dlu"}}, {}},
    {"protonpass-old.csv", {{"RqkP2MXlfrCym", 192837465u, "dlu"}}, {"bxnbazf5845"}},
    {"zohovault.csv", {{"ykWqCi9hEHNGj", 2323232323u, "dlu"}}, {"zVd@(O{K(j3H"}},
    {"zohovault-old.csv", {{"NrFsw6DFZ6B0", 1029384756u, "dlu"}}, {"xldvsubkkn15kf"}},
};

std::vector<json> JsonLines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        json parsed = json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
        lines.push_back(parsed);
    }
    return lines;
}

class AuditTest : public testing::Test {
protected:
    void SetUp() override {
        for (const FixtureCase& fixture : fixtures) Files()[fixture.file] = Fixture(fixture.file);
    }
    void TearDown() override { Files().clear(); }
};

TEST_F(AuditTest, FindsEachQelvoPasswordWithItsTickAndClasses) {
    for (const FixtureCase& fixture : fixtures) {
        SCOPED_TRACE(fixture.file);
        const Result run = cli_run::Run({"--audit", "--json", "--all", "--show-passwords", fixture.file});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<json> lines = JsonLines(run.out);
        ASSERT_FALSE(lines.empty());
        std::set<std::string> madePasswords;
        std::size_t made = 0;
        for (const json& line : lines) {
            if (line.contains("summary")) continue;
            const std::string password = line["password"];
            for (const char* hidden : fixture.hidden) EXPECT_NE(password, hidden) << "read from a notes field";
            if (line["verdict"] != "made") continue;
            ++made;
            madePasswords.insert(password);
            bool known = false;
            for (const Made& m : fixture.made) {
                if (password != m.password) continue;
                known = true;
                EXPECT_EQ(line["tick"], m.tick) << password;
                EXPECT_EQ(line["classes"], m.classes) << password;
                EXPECT_EQ(line["length"], password.size()) << password;
                EXPECT_EQ(line["makers"], 1) << password;
                EXPECT_LT(line["chance"].get<double>(), 0.001) << password;
            }
            EXPECT_TRUE(known) << "made, but not one of the fixture's Qelvo passwords: " << password;
        }
        EXPECT_EQ(madePasswords.size(), fixture.made.size());  // chrome.csv has one in two entries
        const json& summary = lines.back()["summary"];
        const json& former = summary["former"];
        EXPECT_EQ(summary["made"].get<std::size_t>() + former["made"].get<std::size_t>(), made);
        EXPECT_EQ(summary["unreadable"], 0);
        // --all: a line for every entry, current or former.
        EXPECT_EQ(summary["entries"].get<std::size_t>() + former["entries"].get<std::size_t>(), lines.size() - 1);
        EXPECT_EQ(summary["entries"].get<int>(),
                  summary["made"].get<int>() + summary["possible"].get<int>() + summary["not"].get<int>());
        ASSERT_EQ(summary["files"].size(), 1u);
        EXPECT_EQ(summary["files"][0]["file"], fixture.file);
        EXPECT_EQ(summary["files"][0]["refused"], nullptr);
    }
}

TEST_F(AuditTest, TellsCommonPasswordsFromQelvosAndLeavesRandomOnesOut) {
    // keepassxc.csv: 6vEQge7p7P7U (Qelvo's), 123456 (common), mX7#qL2v!Rw9
    // (random), admin (too short for... 5 lowercase: made by many ticks), and
    // a record of commas and quotes.
    const Result run = cli_run::Run({"--audit", "--json", "--show-passwords", "keepassxc.csv"});
    std::vector<std::string> reported;
    for (const json& line : JsonLines(run.out))
        if (!line.contains("summary"))
            reported.push_back(line["verdict"].get<std::string>() + " " + line["password"].get<std::string>());
    EXPECT_NE(std::find(reported.begin(), reported.end(), "made 6vEQge7p7P7U"), reported.end());
    EXPECT_NE(std::find(reported.begin(), reported.end(), "possible 123456"), reported.end());
    for (const std::string& line : reported) EXPECT_EQ(line.find("mX7#qL2v!Rw9"), std::string::npos) << line;
}

TEST_F(AuditTest, NeverShowsAPasswordUnlessAsked) {
    for (const FixtureCase& fixture : fixtures) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--audit", "--all", fixture.file},
              std::vector<std::string>{"--audit", "--all", "--json", fixture.file}}) {
            const Result run = cli_run::Run(args);
            for (const Made& m : fixture.made) {
                EXPECT_EQ(run.out.find(m.password), std::string::npos) << fixture.file << ": " << run.out;
                EXPECT_EQ(run.err.find(m.password), std::string::npos) << fixture.file;
            }
            for (const char* common : {"123456", "password", "monkey"}) {
                EXPECT_EQ(run.out.find(std::string(": ") + common), std::string::npos) << fixture.file;
                EXPECT_EQ(run.out.find(std::string("\"") + common + "\""), std::string::npos) << fixture.file;
            }
        }
    }
}

TEST_F(AuditTest, HumanReportGroupsTheEntriesByWhatToDo) {
    // Current passwords Qelvo made with when they were made, weak ones with
    // why, former ones apart, a made one that is also weak saying so; the
    // tick of a password many ticks make is noise, never shown; the sentence
    // on the rest, what it comes to, and what was not judged.
    const struct {
        const char* file;
        const char* report;
    } reports[] = {
        {"keepassxc.csv",
         "Change these now — made by Qelvo: whoever guesses roughly when can remake them.\n"
         "  keepassxc.csv:2: Root/Mail (user alice@example.org)\n"
         "      made about 36 days 8 hours after the computer last started\n"
         "\n"
         "Weak — under 40 bits by zxcvbn's estimate, or too short for their kinds of\n"
         "character: change them.\n"
         "  keepassxc.csv:3: Root/Shopping/Shop (user alice): a common password\n"
         "  keepassxc.csv:5: Root/Router (user admin): a common password\n"
         "\n"
         "keepassxc.csv: KeePassXC CSV, 5 entries\n"
         "5 entries: 1 made by Qelvo, 2 weak, 0 reused, 0 unreadable\n"
         "The others: not made by Qelvo, not reused, and 40 bits or more by zxcvbn's\n"
         "estimate, which is a guess at their strength, not a promise.\n"
         "Change the passwords listed.\n"
         "Not judged: whether a password has leaked in a breach, which needs a list of\n"
         "leaked passwords that this program does not carry.\n"},
        {"bitwarden.json",
         "Change these now — made by Qelvo: whoever guesses roughly when can remake them.\n"
         "  bitwarden.json:10: Work/Mail (user alice)\n"
         "      made about 11 days 13 hours after the computer last started\n"
         "\n"
         "Weak — under 40 bits by zxcvbn's estimate, or too short for their kinds of\n"
         "character: change them.\n"
         "  bitwarden.json:42: Shop (user alice): a common password\n"
         "  bitwarden.json:90: Router (user admin): a common password\n"
         "\n"
         "Former passwords made by Qelvo or weak: change them wherever you still use them.\n"
         "  bitwarden.json:10: Work/Mail (user alice)\n"
         "      made about 6 days 10 hours after the computer last started\n"
         "      also weak: common words or names\n"
         "  bitwarden.json:10: Work/Mail (user alice): a common password\n"
         "\n"
         // A secure note and a card: not audited, only counted.
         "bitwarden.json: Bitwarden JSON, 5 entries (2 former passwords), 2 non-login\n"
         "    records skipped\n"
         "5 entries: 1 made by Qelvo, 2 weak, 0 reused, 0 unreadable\n"
         "2 former passwords: 1 made by Qelvo, 2 weak\n"
         "The others: not made by Qelvo, not reused, and 40 bits or more by zxcvbn's\n"
         "estimate, which is a guess at their strength, not a promise.\n"
         "Change the passwords listed.\n"
         "Not judged: whether a password has leaked in a breach, which needs a list of\n"
         "leaked passwords that this program does not carry.\n"},
    };
    for (const auto& expected : reports) {
        const Result run = cli_run::Run({"--audit", expected.file});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, expected.report);
        EXPECT_EQ(run.err, "");
    }
}

// One table of passwords against made, weak and reused, through both
// reports: in the report for people, each entry once, in the first group
// that holds it (made, weak, reused), its other findings beside it, each
// reused password a line of its entries; in JSON, each entry's bits, weak
// and reused, and the summary's counts. The weak passwords are far under
// zxcvbn's 40 bits, the others far over.
TEST_F(AuditTest, WeakReusedAndMadeInBothReports) {
    const char* const change = "Change these now";
    const char* const weak = "Weak — under 40 bits";
    const char* const reused = "Reused — one password in several entries";
    const char* const others = "The others: ";
    const struct {
        const char* entry;
        const char* password;
        const char* verdict;
        bool weak;
        int reused;
        const char* group;  // the heading it stands under, with --all
        const char* said;   // beside it, or empty
    } table[] = {
        {"Mail", "6vEQge7p7P7U", "made", false, 1, change, "\n      also reused in 1 entry"},
        {"Work", "6vEQge7p7P7U", "made", false, 1, change, "\n      also reused in 1 entry"},
        {"Bank", "hunter2", "not", true, 1, weak, ": common words or names\n      also reused in 1 entry"},
        {"Router", "zhangwei1988", "not", true, 0, weak, ": a name or word and a year"},
        {"PIN", "748159", "possible", true, 0, weak, ": 6 digits"},
        {"Forum", "x7#Kq9!mZ2$vR4", "not", false, 2, reused, ""},
        {"Game", "hunter2", "not", true, 1, weak, ": common words or names\n      also reused in 1 entry"},
        {"Shop", "x7#Kq9!mZ2$vR4", "not", false, 2, reused, ""},
        {"Wiki", "x7#Kq9!mZ2$vR4", "not", false, 2, reused, ""},
        {"Cloud", "9Xk2pLq7vB4nR8sT", "not", false, 0, others, ""},
    };
    std::string csv = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n";
    for (const auto& row : table)
        csv += std::string("\"Root\",\"") + row.entry + "\",\"alice\",\"" + row.password + "\",\"\",\"\"\n";
    Files()["health.csv"] = csv;

    const Result human = cli_run::Run({"--audit", "--all", "health.csv"});
    EXPECT_EQ(human.status, 1);
    const std::string& out = human.out;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.entry);
        const std::string head = "health.csv:" + std::to_string(i + 2) + ": Root/" + row.entry + " (user alice)";
        const std::size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find(head, at + 1), std::string::npos) << "listed twice";
        // The last heading before it is its group's.
        std::size_t under = 0;
        const char* group = nullptr;
        for (const char* heading : {change, weak, reused, others}) {
            const std::size_t place = out.rfind(heading, at);
            if (place != std::string::npos && place >= under) under = place, group = heading;
        }
        EXPECT_EQ(group, row.group);
        // Its lines, up to the next entry or group.
        const std::string lines = out.substr(at, std::min(out.find("health.csv:", at + 1), out.find("\n\n", at)) - at);
        EXPECT_NE(lines.find(row.said), std::string::npos) << lines;
    }
    EXPECT_NE(out.find("  the same password: Root/Forum, Root/Shop, Root/Wiki\n"
                       "    health.csv:7: Root/Forum (user alice)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("10 entries: 2 made by Qelvo, 4 weak, 7 reused, 0 unreadable\n"), std::string::npos) << out;
    for (const auto& row : table) EXPECT_EQ(out.find(row.password), std::string::npos) << "a password shown";

    // Without --all, JSON reports all but the strong unique one.
    const std::vector<json> lines = JsonLines(cli_run::Run({"--audit", "--json", "health.csv"}).out);
    ASSERT_EQ(lines.size(), std::size(table));
    for (std::size_t i = 0; i + 1 < std::size(table); ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.entry);
        const json& line = lines[i];
        EXPECT_EQ(line["entry"], std::string("Root/") + row.entry);
        EXPECT_EQ(line["verdict"], row.verdict);
        EXPECT_EQ(line["weak"], row.weak);
        EXPECT_EQ(line["reused"], row.reused);
        ASSERT_TRUE(line["bits"].is_number());
        EXPECT_EQ(line["bits"].get<double>() < 40, row.weak);
    }
    const json& summary = lines.back()["summary"];
    EXPECT_EQ(summary["weak"], 4);
    EXPECT_EQ(summary["reused"], 7);
    EXPECT_EQ(summary["estimator"], "zxcvbn");
    EXPECT_EQ(summary["reuse"], (json{{"checked", 10}, {"complete", true}}));
}

TEST_F(AuditTest, VerboseAndAllAddTheDetailsAndTheRest) {
    // --verbose: what a strength meter says (of a made one, beside what it
    // is), the makers and E, exactly and in words, the tick only where it
    // identifies the maker; --all: the others, under the sentence on them,
    // which is then not repeated.
    const Result run = cli_run::Run({"--audit", "--verbose", "--all", "keepassxc.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Change these now — made by Qelvo: whoever guesses roughly when can remake them.\n"
              "  keepassxc.csv:2: Root/Mail (user alice@example.org)\n"
              "      made about 36 days 8 hours after the computer last started\n"
              "      a strength meter says 62 bits; whoever knows Qelvo remakes it in at most\n"
              "      2^32 × 15 tries, about 36 bits\n"
              "      only tick 3141592653 makes it, with the classes dlu\n"
              "      by chance: about 1 in 10^12 (E = 1.3e-12)\n"
              "\n"
              "Weak — under 40 bits by zxcvbn's estimate, or too short for their kinds of\n"
              "character: change them.\n"
              "  keepassxc.csv:3: Root/Shopping/Shop (user alice): a common password\n"
              "      a strength meter says 1 bit\n"
              "      more than 1000 ticks make it; by chance: thousands of ticks (E = 4.3e+03)\n"
              "  keepassxc.csv:5: Root/Router (user admin): a common password\n"
              "      a strength meter says 9 bits\n"
              "      331 ticks make it; by chance: hundreds of ticks (E = 4.6e+02)\n"
              "\n"
              "The others: not made by Qelvo, not reused, and 40 bits or more by zxcvbn's\n"
              "estimate, which is a guess at their strength, not a promise.\n"
              "  keepassxc.csv:4: Root/Work/VPN (user a.smith)\n"
              "      a strength meter says 77 bits\n"
              "      no tick makes it\n"
              "  keepassxc.csv:7: Root/Bank, \"main\"/Savings, \"joint\" (user bob \"the builder\")\n"
              "      a strength meter says 41 bits\n"
              "      no tick makes it\n"
              "\n"
              "keepassxc.csv: KeePassXC CSV, 5 entries\n"
              "5 entries: 1 made by Qelvo, 2 weak, 0 reused, 0 unreadable\n"
              "Change the passwords listed.\n"
              "Not judged: whether a password has leaked in a breach, which needs a list of\n"
              "leaked passwords that this program does not carry.\n");
    // The ticks of the first makers of 123456 and admin, which JSON still gives.
    const std::string inJson = cli_run::Run({"--audit", "--json", "keepassxc.csv"}).out;
    for (const char* tick : {"2391412975", "738407890"}) EXPECT_NE(inJson.find(tick), std::string::npos) << tick;

    // A former password Qelvo did not make, listed with --all, says so.
    Files()["former.json"] = R"({"items": [{"type": 1, "name": "Mail", "login": {"password": "6vEQge7p7P7U"},
        "passwordHistory": [{"password": "mX7#qL2v!Rw9"}]}]})";
    const std::string former = cli_run::Run({"--audit", "--all", "former.json"}).out;
    EXPECT_NE(former.find("estimate, which is a guess at their strength, not a promise.\n"
                          "  former.json:1: Mail, a former password\n\n"),
              std::string::npos)
        << former;
}

TEST_F(AuditTest, LongEntriesWrapAt80Columns) {
    // At spaces, and between Chinese characters, which take two columns.
    Files()["long.csv"] =
        "name,url,username,password,note\n"
        "\"Some very long entry name that goes on and on, through the Accounts/Finance/Savings/Joint folders of "
        "the family\",https://x.example,someone.with.a.long.name@example.org,123456,\n"
        "\"中文条目名称很长很长很长很长很长很"
        "长很长很长很长很长很长很长很长很长\","
        "https://y.example,用户,6vEQge7p7P7U,\n";
    const Result run = cli_run::Run({"--audit", "long.csv"});
    EXPECT_NE(run.out.find("  long.csv:3: 中文条目名称很长很长很长"
                           "很长很长很长很长很长很长很长"
                           "很长很长很长很\n"
                           "      长 (user 用户)\n"
                           "      made about 36 days 8 hours after the computer last started\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  long.csv:2: Some very long entry name that goes on and on, through the\n"
                           "      Accounts/Finance/Savings/Joint folders of the family (user\n"
                           "      someone.with.a.long.name@example.org)\n"
                           "      a common password\n"),
              std::string::npos)
        << run.out;
}

TEST_F(AuditTest, PlainWordsForTimesWeaknessesAndChances) {
    const std::pair<std::uint32_t, const char*> times[] = {
        {3141592653u, "about 36 days 8 hours after the computer last started"},
        {86400000u, "about 1 day after the computer last started"},
        {4294967295u, "about 49 days 17 hours after the computer last started"},
        {3600000u + 60000u + 999u, "about 1 hour 1 minute after the computer last started"},
        {7 * 60000u + 30000u, "about 7 minutes 30 seconds after the computer last started"},
        {59999u, "about 59 seconds after the computer last started"},
        {999u, "less than a second after the computer last started"},
    };
    for (const auto& [tick, text] : times) EXPECT_EQ(MadeWhenText(tick), text) << tick;

    const struct {
        std::uint64_t length;
        unsigned classes;
        const char* text;
    } weaknesses[] = {
        {6, ClassesOfText("123456"), "6 digits"},
        {5, ClassesOfText("admin"), "5 lowercase letters"},
        {1, UpperClass, "1 uppercase letter"},
        {8, LowerClass | UpperClass, "8 letters"},
        {8, ClassesOfText("abcDEF12"), "8 letters and digits"},
        {7, ClassesOfText("abc-123"), "7 lowercase letters, digits and other characters"},
        {12, ClassesOfText("mX7#qL2v!Rw9"), "12 letters, digits and other characters"},
        {300, 0, "300 characters"},  // cut, or a byte in no class
    };
    for (const auto& weakness : weaknesses)
        EXPECT_EQ(WeaknessText(weakness.length, weakness.classes), weakness.text) << weakness.text;

    const std::pair<double, const char*> chances[] = {
        {2.6e-60, "about 1 in 10^60"}, {1.3e-12, "about 1 in 10^12"}, {0.0001, "about 1 in 10^4"},
        {0.0016, "about 1 in 630"},    {0.02, "about 1 in 50"},       {0.3, "about 1 in 3"},
        {0.7, "about 1 tick"},         {16, "about 16 ticks"},        {460, "hundreds of ticks"},
        {4.3e3, "thousands of ticks"}, {5e6, "millions of ticks"},    {0, "none"},
    };
    for (const auto& [chance, text] : chances) EXPECT_EQ(ChanceText(chance), text) << chance;
}

TEST_F(AuditTest, GroupsAndTheMakerIdentifiedFollowTheVerdict) {
    const struct {
        PasswordVerdict judgement;
        bool identified;
        ReportGroup current, former;
    } cases[] = {
        {{Verdict::Made, 1, false, 7, 7, 1e-12}, true, ReportGroup::ChangeNow, ReportGroup::Former},
        {{Verdict::Made, 2, false, 7, 7, 1e-5}, false, ReportGroup::ChangeNow, ReportGroup::Former},
        {{Verdict::Possible, 1, false, 7, 2, 0.02}, false, ReportGroup::Weak, ReportGroup::Former},
        {{Verdict::Possible, 1000, true, 7, 1, 4.3e3}, false, ReportGroup::Weak, ReportGroup::Former},
        {{Verdict::Not, 0, false, 0, 0, 2e-5}, false, ReportGroup::NotMade, ReportGroup::NotMade},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakerIdentified(c.judgement), c.identified) << c.judgement.makers;
        AuditFinding finding{};
        finding.entry = "Mail";
        finding.length = 8;
        finding.judgement = c.judgement;
        finding.weak = c.judgement.verdict == Verdict::Possible;
        EXPECT_EQ(GroupOf(finding), c.current) << c.judgement.makers;
        finding.history = true;
        EXPECT_EQ(GroupOf(finding), c.former) << c.judgement.makers;
    }
}

TEST_F(AuditTest, ShownPasswordsAreMarkedWhereCut) {
    const std::string longPassword(100, 'x');
    const Result run = cli_run::Run({"--audit", "--all", "--show-passwords"}, "123456\n" + longPassword + "\n");
    EXPECT_NE(run.out.find("  standard input:1: line 1, password '123456': a common password\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  standard input:2: line 2, password\n      '" + std::string(64, 'x') + "'…\n"),
              std::string::npos)
        << run.out;
}

TEST_F(AuditTest, HoldsACappedNumberOfEntriesPerGroup) {
    // Held for the end, a group keeps only so many entries; the rest are
    // counted, in the report and its summary, and all are in JSON.
    const std::size_t cap = AuditHeldEntriesPerGroup;
    AuditHeldEntriesPerGroup = 3;
    std::string weak;
    for (int i = 0; i < 5; ++i) weak += "12345" + std::to_string(i) + "\n";
    const Result run = cli_run::Run({"--audit"}, weak + "6vEQge7p7P7U\n");
    const Result inJson = cli_run::Run({"--audit", "--json"}, weak);
    AuditHeldEntriesPerGroup = cap;
    EXPECT_NE(run.out.find("  standard input:3: line 3: 6 digits\n"
                           "  and 2 more; --json lists every one\n\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("line 4"), std::string::npos);
    EXPECT_NE(run.out.find("  standard input:6: line 6\n"), std::string::npos) << "another group, not capped";
    EXPECT_NE(run.out.find("6 entries: 1 made by Qelvo, 5 weak, 0 reused"), std::string::npos);
    EXPECT_EQ(JsonLines(inJson.out).size(), 6u);
}

// Standard input that gives its text, then runs out of memory.
class MemoryEndingSource : public ByteSource {
public:
    explicit MemoryEndingSource(std::string text) : text_(std::move(text)) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        if (given_) throw std::bad_alloc();
        given_ = true;
        const std::size_t n = std::min(size, text_.size());
        std::copy_n(text_.data(), n, buffer);
        return static_cast<long>(n);
    }
    bool Ready() override { return true; }

private:
    std::string text_;
    bool given_ = false;
};

TEST_F(AuditTest, OutOfMemoryWritesTheResultsFoundFirst) {
    // Standard output and error into one text, to see their order. Memory
    // runs out on line 3, which the two before do not make wait.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"--audit"},
         "Change these now — made by Qelvo: whoever guesses roughly when can remake them.\n"
         "  standard input:1: line 1\n"
         "      made about 36 days 8 hours after the computer last started\n"
         "\n"
         "Weak — under 40 bits by zxcvbn's estimate, or too short for their kinds of\n"
         "character: change them.\n"
         "  standard input:2: line 2: a common password\n"
         "\n"
         "standard input: out of memory after 2 entries\n"
         "2 entries: 1 made by Qelvo, 1 weak, 0 reused, 0 unreadable\n"
         "1 file refused or not read\n"
         "reused passwords were looked for only among the first 2 entries\n"
         "1 file could not be read; the result is incomplete: see the reasons above.\n"
         "Change the passwords listed.\n"
         "Not judged: whether a password has leaked in a breach, which needs a list of\n"
         "leaked passwords that this program does not carry.\n"
         "qelvo-cli: standard input:3: out of memory\n"},
        {{"--find"}, "3141592653\tdlu\t6vEQge7p7P7U\nqelvo-cli: out of memory\n"},
    };
    for (const auto& c : cases) {
        MemoryEndingSource in(c.args[0] == "--find" ? "6vEQge7p7P7U\nhunter2\nCYwG" : "6vEQge7p7P7U\n123456\nCYwG");
        cli_run::TextSink both;
        CliEnvironment environment{in, both, both, cli_run::OpenFile, cli_run::FixedTick, cli_run::NoTime};
        EXPECT_EQ(RunCli(c.args, environment), 2);
        EXPECT_EQ(both.text, c.output);
    }

    MemoryEndingSource in("6vEQge7p7P7U\n");
    const Result run = cli_run::Run({"--audit", "--json"}, in);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qelvo-cli: standard input:2: out of memory\n");
    const std::vector<json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0]["tick"], 3141592653u);
    EXPECT_EQ(lines[1]["summary"]["files"][0]["refused"], "out of memory");
}

TEST_F(AuditTest, TheLastLinesNeverReadCleanUnlessEverythingWasRead) {
    // The counts of files refused and records not read, then what it all
    // comes to: the all-clear only when every file and record was read, reuse
    // was looked for among every entry, and there was an entry, naming what
    // was judged; last, what was not judged. Common passwords are no
    // all-clear, though Qelvo made none of them.
    Files()["clean.csv"] = "name,url,username,password,note\nShop,https://s.example,bob,Gd8q2Lx7vPq9,\n";
    Files()["common.txt"] = "hunter2\nzhangwei1988\n";
    Files()["empty.csv"] = "";
    Files()["vault.kdbx"] = std::string("\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5", 8) + std::string(64, '\x01');
    Files()["broken.csv"] =
        "name,url,username,password,note\n"
        "Mail,https://m.example,alice,6vEQge7p7P7U\n"  // a field short
        "Shop,https://s.example,bob,Gd8q2Lx7vPq9,\n";
    const std::string notJudged =
        "Not judged: whether a password has leaked in a breach, which needs a list of\n"
        "leaked passwords that this program does not carry.\n";
    const std::string allClear =
        "Nothing to change: no password made by Qelvo, none weak by zxcvbn or the\n"
        "tick-count test, none reused.\n" +
        notJudged;
    const std::string others =
        "The others: not made by Qelvo, not reused, and 40 bits or more by zxcvbn's\n"
        "estimate, which is a guess at their strength, not a promise.\n";
    const struct {
        std::vector<std::string> files;
        int status;
        std::string last;  // the report's last lines
    } cases[] = {
        {{"clean.csv"}, 0, allClear},
        {{"common.txt"},
         0,
         "2 entries: 0 made by Qelvo, 2 weak, 0 reused, 0 unreadable\nChange the passwords listed.\n" + notJudged},
        {{"empty.csv"},
         2,
         "0 entries: 0 made by Qelvo, 0 weak, 0 reused, 0 unreadable\n"
         "1 file refused or not read\n"
         "1 file could not be read; the result is incomplete: see the reasons above.\n" +
             notJudged},
        {{"clean.csv", "vault.kdbx", "missing.csv"},
         2,
         "1 entry: 0 made by Qelvo, 0 weak, 0 reused, 0 unreadable\n"
         "2 files refused or not read\n" +
             others + "2 files could not be read; the result is incomplete: see the reasons above.\n" + notJudged},
        {{"keepassxc.csv", "vault.kdbx"},
         2,
         "1 file refused or not read\n" + others +
             "1 file could not be read; the result is incomplete: see the reasons above.\n"
             "Change the passwords listed.\n" +
             notJudged},
        {{"broken.csv", "vault.kdbx"},
         2,
         "1 file refused or not read\n" + others +
             "1 file and 1 record could not be read; the result is incomplete: see the reasons\n"
             "above.\n" +
             notJudged},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--audit"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const Result run = cli_run::Run(args);
        EXPECT_EQ(run.status, c.status) << c.files[0];
        EXPECT_GE(run.out.size(), c.last.size());
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), c.last.size())), c.last) << run.out;
        if (c.last != allClear) {
            EXPECT_EQ(run.out.find("Nothing to change"), std::string::npos) << run.out;
        }
    }
}

TEST_F(AuditTest, ExitStatusIsZeroOneOrTwoAsScannersExpect) {
    Files()["clean.csv"] = "name,url,username,password,note\nShop,https://s.example,bob,Gd8q2Lx7vPq9,\n";
    Files()["broken.csv"] =
        "name,url,username,password,note\n"
        "Mail,https://m.example,alice,6vEQge7p7P7U\n"  // a field short
        "Shop,https://s.example,bob,\"unclosed,\n"
        "line two\n";
    Files()["encrypted.json"] = "{\"encrypted\": true, \"encKeyValidation_DO_NOT_EDIT\": \"x\", \"data\": \"y\"}";
    EXPECT_EQ(cli_run::Run({"--audit", "clean.csv"}).status, 0);
    EXPECT_EQ(cli_run::Run({"--audit", "keepassxc.csv"}).status, 1);
    EXPECT_EQ(cli_run::Run({"--audit", "missing.csv"}).status, 2);
    EXPECT_EQ(cli_run::Run({"--audit", "encrypted.json"}).status, 2);
    EXPECT_EQ(cli_run::Run({"--audit", "keepassxc.csv", "broken.csv"}).status, 2);  // an error outweighs a match
    EXPECT_EQ(cli_run::Run({"--json"}).status, 2);
    EXPECT_EQ(cli_run::Run({"--audit", "--format", "keepass2"}).status, 2);

    const Result encrypted = cli_run::Run({"--audit", "encrypted.json"});
    EXPECT_NE(encrypted.err.find("qelvo-cli: encrypted.json: "), std::string::npos);
    EXPECT_NE(encrypted.err.find("encrypted"), std::string::npos);
}

TEST_F(AuditTest, AMalformedRecordIsReportedCountedAndTheRestAudited) {
    Files()["broken.csv"] =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
        "\"Root\",\"Short\",\"x\",\"y\"\n"
        "\"Root\",\"Mail\",\"alice\",\"6vEQge7p7P7U\",\"\",\"\"\n";
    const Result run = cli_run::Run({"--audit", "--json", "broken.csv"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("qelvo-cli: broken.csv:2: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::vector<json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["verdict"], "made");
    EXPECT_EQ(lines[0]["line"], 3);
    EXPECT_EQ(lines[1]["summary"]["unreadable"], 1);
    EXPECT_EQ(lines[1]["summary"]["entries"], 1);
}

TEST_F(AuditTest, ReadsStandardInputAndOnePasswordALine) {
    const Result run = cli_run::Run({"--audit", "--json"},
                                    "\xEF\xBB\xBF"
                                    "6vEQge7p7P7U\r\nhunter2\n");
    EXPECT_EQ(run.status, 1);
    const std::vector<json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0]["entry"], "line 1");
    EXPECT_EQ(lines[0]["tick"], 3141592653u);
    EXPECT_EQ(lines[0]["username"], "");
    EXPECT_EQ(lines[0]["history"], false);
}

TEST_F(AuditTest, NamesAreShownAsTheRightCharactersInEveryReport) {
    // Control bytes, a backslash and a quote escaped; UTF-8 kept; GBK (as
    // Excel on a Chinese Windows saves) decoded; an undecodable byte U+FFFD.
    Files()["odd.csv"] =
        "name,url,username,password,note\n"
        "\"a\x01\tb\x7f\\\"\"c\xc3\xa9\xe4\xb8\xad\",https://x.example,\"\xb9\xa4\xd7\xf7\",6vEQge7p7P7U,\n"
        "\"\xff\",https://y.example,\"\xe0\x80\",6vEQge7p7P7U,\n";
    struct Case {
        std::vector<std::string> options;
        const char *entry, *username, *badEntry, *badUsername;
    };
    const Case cases[] = {
        {{}, "a\x01\tb\x7f\\\"c\xc3\xa9\xe4\xb8\xad", "\xe5\xb7\xa5\xe4\xbd\x9c", "\xef\xbf\xbd", "\xe9\x84\x9d"},
        {{"--encoding", "utf-8"},
         "a\x01\tb\x7f\\\"c\xc3\xa9\xe4\xb8\xad",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
         "\xef\xbf\xbd",
         "\xef\xbf\xbd\xef\xbf\xbd"},
        {{"--encoding", "GBK"}, nullptr, "\xe5\xb7\xa5\xe4\xbd\x9c", "\xef\xbf\xbd", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--audit", "--json", "odd.csv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(testing::PrintToString(c.options));
        const Result run = cli_run::Run(args);
        const std::vector<json> lines = JsonLines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        if (c.entry) {
            EXPECT_EQ(lines[0]["entry"], c.entry);
        }
        EXPECT_EQ(lines[0]["username"], c.username);  // 工作
        EXPECT_EQ(lines[1]["entry"], c.badEntry);
        if (c.badUsername) {
            EXPECT_EQ(lines[1]["username"], c.badUsername);
        }
    }
    // People read the names in UTF-8 too; control bytes are escaped.
    const Result human = cli_run::Run({"--audit", "odd.csv"});
    EXPECT_NE(human.out.find("\xe5\xb7\xa5\xe4\xbd\x9c"), std::string::npos) << human.out;
    EXPECT_EQ(human.out.find('\x01'), std::string::npos);
}

TEST_F(AuditTest, TicksLimitTheSearchAndTheChance) {
    // keepassxc.csv's Qelvo password is from tick 3141592653: outside the
    // range it is made by no tick searched; inside, E counts only the range.
    const auto madeLine = [](const Result& run) {
        for (const json& line : JsonLines(run.out))
            if (line.contains("tick") && line["entry"] == "Root/Mail") return line;
        return json();
    };
    const json outside = madeLine(cli_run::Run({"--audit", "--json", "--all", "--ticks", "0-1000", "keepassxc.csv"}));
    ASSERT_FALSE(outside.is_null());
    EXPECT_EQ(outside["verdict"], "not");
    EXPECT_EQ(outside["tick"], nullptr);
    const json whole = madeLine(cli_run::Run({"--audit", "--json", "keepassxc.csv"}));
    const json inside =
        madeLine(cli_run::Run({"--audit", "--json", "--ticks", "3141592000-3141593000", "keepassxc.csv"}));
    ASSERT_FALSE(inside.is_null());
    EXPECT_EQ(inside["verdict"], "made");
    EXPECT_EQ(inside["tick"], 3141592653u);
    EXPECT_LT(inside["chance"].get<double>(), whole["chance"].get<double>() / 1e6);
    // A common password at its own tick is evidence too, in so narrow a range.
    EXPECT_EQ(cli_run::Run({"--audit", "--ticks", "3141592653-3141592653", "keepassxc.csv"}).status, 1);
}

TEST_F(AuditTest, PasswordHistoryEntriesAreMarked) {
    const Result run = cli_run::Run({"--audit", "--json", "bitwarden.json"});
    bool historyMade = false;
    for (const json& line : JsonLines(run.out))
        if (line.contains("tick") && line["tick"] == 555555555u) historyMade = line["history"] == true;
    EXPECT_TRUE(historyMade) << run.out;
    EXPECT_NE(cli_run::Run({"--audit", "bitwarden.json"})
                  .out.find("Former passwords made by Qelvo or weak: change them wherever you still use them.\n"
                            "  bitwarden.json:10: Work/Mail (user alice)\n"
                            "      made about 6 days 10 hours after"),
              std::string::npos);
}

TEST_F(AuditTest, FormerPasswordsAreReportedApartAndNeedNoChangeNow) {
    // Every current password random or common; two former ones Qelvo's.
    Files()["former.json"] = R"({"items": [
        {"type": 1, "name": "Mail", "login": {"username": "a", "password": "mX7#qL2v!Rw9"},
         "passwordHistory": [{"password": "6vEQge7p7P7U"}, {"password": "9R4n7m2MMi"}]},
        {"type": 1, "name": "Shop", "login": {"password": "Rk4$vN8#pW2z"}}]})";
    const Result run = cli_run::Run({"--audit", "former.json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("former.json: Bitwarden JSON, 2 entries (2 former passwords)\n"), std::string::npos)
        << run.out;
    // 9R4n7m2MMi is also weak by zxcvbn's estimate.
    EXPECT_NE(run.out.find("2 entries: 0 made by Qelvo, 0 weak, 0 reused, 0 unreadable\n"
                           "2 former passwords: 2 made by Qelvo, 1 weak\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Former passwords made by Qelvo or weak: change them wherever you still use them."),
              std::string::npos);
    EXPECT_EQ(run.out.find("Change these now"), std::string::npos) << run.out;

    const json summary = JsonLines(cli_run::Run({"--audit", "--json", "former.json"}).out).back()["summary"];
    EXPECT_EQ(summary["made"], 0);
    EXPECT_EQ(summary["former"], (json{{"entries", 2}, {"made", 2}, {"possible", 0}, {"weak", 1}}));
}

TEST_F(AuditTest, TheSummaryNamesEachFilesFormatAndRefusals) {
    Files()["empty.csv"] = "";
    Files()["odd.csv"] = "name,login,secret\nx,y,z\n";
    const Result run = cli_run::Run({"--audit", "--json", "keepassxc.csv", "empty.csv", "odd.csv", "missing.csv"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("qelvo-cli: empty.csv: no entries\n"), std::string::npos) << run.err;
    // Only the known column names of the header are shown; the others are counted.
    EXPECT_NE(run.err.find("qelvo-cli: odd.csv:1: a CSV export with name, login and 1 other column; none names a "
                           "password: give the password column with --column NAME, or read the file one password a "
                           "line with --format lines; a CSV export without a header is read only with --format "
                           "keeper\n"),
              std::string::npos)
        << run.err;
    const json files = JsonLines(run.out).back()["summary"]["files"];
    ASSERT_EQ(files.size(), 4u);
    const std::pair<json, json> expected[] = {
        {"keepassxc", nullptr}, {nullptr, "no entries"}, {nullptr, nullptr}, {nullptr, "No such file or directory"}};
    const json codes[] = {nullptr, "no-entries", "no-password-column", "read-error"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(files[i]["format"], expected[i].first) << i;
        EXPECT_EQ(files[i]["code"], codes[i]) << i;
        if (!expected[i].second.is_null()) {
            EXPECT_EQ(files[i]["refused"], expected[i].second) << i;
        }
    }
    EXPECT_NE(files[2]["refused"], nullptr);
    EXPECT_EQ(files[0]["entries"], 5);
}

// Secure notes, cards, folders and aliases are no entries: each file's line
// counts them apart, for people and in JSON; a file of nothing else is
// refused, saying so.
TEST_F(AuditTest, RecordsThatAreNoLoginsAreCountedApart) {
    Files()["notes.csv"] =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        ",,note,Codes,x,,0,,,,\n,,card,Visa,,,0,,,,\n";
    const Result human = cli_run::Run({"--audit", "lastpass.csv", "nordpass.csv", "notes.csv"});
    EXPECT_EQ(human.status, 2);
    EXPECT_NE(human.out.find("lastpass.csv: LastPass CSV, 5 entries, 1 non-login record skipped\n"), std::string::npos)
        << human.out;
    EXPECT_NE(human.out.find("nordpass.csv: NordPass CSV, 5 entries, 3 non-login records skipped\n"), std::string::npos)
        << human.out;
    EXPECT_NE(human.out.find("10 entries: "), std::string::npos) << human.out;
    EXPECT_EQ(human.err, "qelvo-cli: notes.csv: no entries, only 2 non-login records (notes, cards, ...)\n");

    const json summary =
        JsonLines(cli_run::Run({"--audit", "--json", "lastpass.csv", "nordpass.csv"}).out).back()["summary"];
    EXPECT_EQ(summary["not_logins"], 4);
    EXPECT_EQ(summary["entries"], 10);
    EXPECT_EQ(summary["files"][0]["not_logins"], 1);
    EXPECT_EQ(summary["files"][1]["not_logins"], 3);
}

TEST_F(AuditTest, KeePassXmlThatCannotBeReadIsReportedAndALongPasswordByItsLength) {
    const std::string head = "<?xml version=\"1.0\"?>\n<KeePassFile><Root><Group><Name>Root</Name>\n";
    const std::string mail =
        "<Entry><String><Key>Title</Key><Value>Mail</Value></String>"
        "<String><Key>Password</Key><Value>k47Vabrn_&lt;HEXoYp</Value></String></Entry>\n";
    Files()["other.xml"] = "<?xml version=\"1.0\"?>\n<feed><entry>6vEQge7p7P7U</entry></feed>\n";
    Files()["inner.xml"] = head + "<Entry><String><Key>Password</Key><Value Protected=\"True\">AAAA</Value>";
    Files()["broken.xml"] = head + mail + "<Entry><String><Key>Password</Key><Value>x</Value></Strin>\n";
    Files()["long.xml"] = head + "<Entry><String><Key>Password</Key><Value>" + std::string(100, 'a') +
                          "</Value></String></Entry>\n" + "</Group></Root></KeePassFile>\n";
    struct Case {
        const char* file;
        int status;
        const char* err;  // the start of standard error
        std::uint64_t entries;
    };
    const Case cases[] = {
        {"other.xml", 2, "qelvo-cli: other.xml: an XML file that is not a KeePass export\n", 0},
        {"inner.xml", 2, "qelvo-cli: inner.xml:3: an encrypted value (marked Protected): ", 0},
        {"broken.xml", 2, "qelvo-cli: broken.xml:4: not well-formed XML: mismatched tag\n", 1},
        {"long.xml", 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result run = cli_run::Run({"--audit", "--all", "--json", c.file});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        const std::vector<json> lines = JsonLines(run.out);
        if (c.entries == 0) continue;  // a refused input has no summary
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["summary"]["entries"], c.entries);
    }
    // broken.xml's entry before the fault is still audited.
    EXPECT_NE(cli_run::Run({"--audit", "broken.xml"}).out.find("  broken.xml:3: Root/Mail\n"), std::string::npos);
    // A password longer than the bytes kept: its whole length, and with
    // --show-passwords its first bytes, marked as cut.
    const Result shown = cli_run::Run({"--audit", "--all", "--show-passwords", "long.xml"});
    EXPECT_NE(shown.out.find("long.xml:3: Root/, password"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("'" + std::string(KeptPasswordBytes, 'a') + "'\u2026\n"), std::string::npos) << shown.out;
}

// A terminal that gets the progress: standard error claims to be one, and
// the clock moves a second per reading.
class TerminalSink : public cli_run::TextSink {
public:
    bool IsTerminal() override { return true; }
};

double clockSeconds = 0;
double MovingClock() { return clockSeconds += 1; }

TEST_F(AuditTest, ShowsProgressOnlyToAPersonAndWipesItAfter) {
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "Entry" + std::to_string(i) + "x!\n";
    cli_run::TextSource in(many);
    cli_run::TextSink out;
    TerminalSink err;
    CliEnvironment environment{in, out, err, cli_run::OpenFile, cli_run::FixedTick, MovingClock};
    EXPECT_EQ(RunCli({"--audit"}, environment), 0);
    EXPECT_NE(err.text.find("\rqelvo-cli: 512 entries, "), std::string::npos) << err.text;
    EXPECT_NE(err.text.find(" entries/s"), std::string::npos);
    EXPECT_EQ(err.text.substr(err.text.size() - 4), "\r\033[K");  // wiped before the summary
    EXPECT_EQ(cli_run::Run({"--audit"}, many).err, "");           // not a terminal: nothing
}

}  // namespace
