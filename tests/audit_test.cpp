// qelvo-cli --audit over the fixture of each password manager: the Qelvo
// passwords found with their tick and classes, common and random ones told
// apart, notes never read, no password shown unless asked, and the exit
// statuses a scanner relies on.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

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

TEST_F(AuditTest, HumanReportGivesTheMakerAndTheTimeSinceTheStart) {
    const Result run = cli_run::Run({"--audit", "keepassxc.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("keepassxc.csv:2: made: Root/Mail (user alice@example.org): 12 characters, classes dlu, "
                           "tick 3141592653 (\u2248 36 d 8 h), 1 maker, E = "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("keepassxc.csv:3: possible: Root/Shopping/Shop (user alice): 6 characters"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" made by Qelvo, "), std::string::npos);
    EXPECT_EQ(run.out.find("Root/Work/VPN"), std::string::npos) << "a random password, not reported without --all";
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

TEST_F(AuditTest, JsonHoldsAnyFieldAsValidText) {
    // Control bytes, a backslash and a quote, a byte that is no UTF-8 (taken
    // as Latin-1), and UTF-8 kept as it is.
    Files()["odd.csv"] =
        "name,url,username,password,note\n"
        "\"a\x01\tb\xff\x7f\\\"\"c\xc3\xa9\xe4\xb8\xad\",https://x.example,\"\xe0\x80\",6vEQge7p7P7U,\n";
    const Result run = cli_run::Run({"--audit", "--json", "odd.csv"});
    const std::vector<json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0]["entry"], "a\x01\tb\xc3\xbf\x7f\\\"c\xc3\xa9\xe4\xb8\xad");
    EXPECT_EQ(lines[0]["username"], "\xc3\xa0\xc2\x80");  // an overlong sequence is no UTF-8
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
    EXPECT_NE(cli_run::Run({"--audit", "bitwarden.json"}).out.find(", a former password: 10 characters"),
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
    EXPECT_NE(run.out.find("2 entries: 0 made by Qelvo, 0 possible, 2 not, 0 unreadable\n"
                           "2 former passwords: 2 made by Qelvo, 0 possible\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Former passwords made by Qelvo: change them wherever you still use them."),
              std::string::npos);
    EXPECT_EQ(run.out.find("Change the passwords made by Qelvo"), std::string::npos) << run.out;

    const json summary = JsonLines(cli_run::Run({"--audit", "--json", "former.json"}).out).back()["summary"];
    EXPECT_EQ(summary["made"], 0);
    EXPECT_EQ(summary["former"], (json{{"entries", 2}, {"made", 2}, {"possible", 0}}));
}

TEST_F(AuditTest, TheSummaryNamesEachFilesFormatAndRefusals) {
    Files()["empty.csv"] = "";
    Files()["odd.csv"] = "name,login,secret\nx,y,z\n";
    const Result run = cli_run::Run({"--audit", "--json", "keepassxc.csv", "empty.csv", "odd.csv", "missing.csv"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("qelvo-cli: empty.csv: no entries\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("qelvo-cli: odd.csv:1: a CSV export whose columns (name, login, secret) name no password "
                           "column; give it with --column NAME, or read the file one password a line with --format "
                           "lines\n"),
              std::string::npos)
        << run.err;
    const json files = JsonLines(run.out).back()["summary"]["files"];
    ASSERT_EQ(files.size(), 4u);
    const std::pair<json, json> expected[] = {
        {"keepassxc", nullptr}, {nullptr, "no entries"}, {nullptr, nullptr}, {nullptr, "No such file or directory"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(files[i]["format"], expected[i].first) << i;
        if (!expected[i].second.is_null()) {
            EXPECT_EQ(files[i]["refused"], expected[i].second) << i;
        }
    }
    EXPECT_NE(files[2]["refused"], nullptr);
    EXPECT_EQ(files[0]["entries"], 5);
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
