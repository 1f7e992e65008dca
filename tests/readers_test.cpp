// Tests of the export readers: each format's fixture read whole and in pieces,
// detection, the CSV rules and their malformed records, KeePass's backslash
// escapes, Bitwarden's JSON, Chrome's repeated rows, LastPass's entities,
// KeePass's XML with hostile inputs and its memory, the column option, and
// the properties every reading of any text keeps.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "export_check.h"
#include "exports/csv/csv_reader.h"
#include "exports/export_reader.h"
#include "exports/json/bitwarden_json.h"
#include "exports/xml/keepass_xml.h"
#include "exports/zip/zip_member.h"
#include "tests/zip_writer.h"

// Readable failures.
void PrintTo(const ReadEntry& entry, std::ostream* out) {
    *out << "{" << testing::PrintToString(entry.entry) << ", " << testing::PrintToString(entry.username) << ", "
         << testing::PrintToString(entry.password) << ", alternative " << testing::PrintToString(entry.alternative)
         << ", line " << entry.line << ", length " << entry.passwordLength << (entry.history ? ", history}" : "}");
}

void PrintTo(const ReadMalformed& malformed, std::ostream* out) {
    *out << "{line " << malformed.line << ", " << testing::PrintToString(malformed.reason) << "}";
}

namespace {

std::string ReadFixture(const std::string& name) {
    std::ifstream file(std::string(QELVO_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ReadEntry Entry(std::string entry, std::string username, std::string password, std::uint64_t line, bool history = false,
                std::string alternative = {}) {
    const std::uint64_t length = password.size();
    return ReadEntry{
        std::move(entry), std::move(username), std::move(password), std::move(alternative), line, history, length};
}

// Every way of cutting the text into pieces gives what reading it whole gives.
void ExpectSameInPieces(std::string_view text, ExportFormat format, std::string_view column, const ReadOutcome& whole) {
    EXPECT_EQ(ReadExport(text, format, column, {1}), whole) << "fed byte by byte";
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const std::size_t maxPiece = seed % 2 ? 7 : 97;
        EXPECT_EQ(ReadExport(text, format, column, RandomPieceSizes(text.size(), seed, maxPiece)), whole)
            << "random pieces, seed " << seed;
    }
}

// ---------------------------------------------------------------- fixtures

struct FixtureCase {
    const char* file;
    const char* column;
    ExportFormat format;
    bool json;
    std::vector<ReadEntry> entries;
    std::vector<std::string> notesOnly;         // Qelvo passwords that stand only in other fields
    std::vector<std::uint64_t> notLogins = {};  // the lines of the records that are no logins
};

// An export without a header is read only with its format given; any other
// is read as detected.
ExportFormat ReadAs(const FixtureCase& fixture) {
    const ExportFormatInfo* row = ExportFormatRow(fixture.format);
    return row && row->csv.quirks.find == CsvFind::Positions ? fixture.format : ExportFormat::Detect;
}

std::vector<ReadEntry> KeePassXcEntries() {
    return {Entry("Root/Mail", "alice@example.org", "6vEQge7p7P7U", 2),
            Entry("Root/Shopping/Shop", "alice", "123456", 3), Entry("Root/Work/VPN", "a.smith", "mX7#qL2v!Rw9", 4),
            Entry("Root/Router", "admin", "admin", 5),
            Entry("Root/Bank, \"main\"/Savings, \"joint\"", "bob \"the builder\"", "p,\"q\"r5", 7)};
}

const std::vector<FixtureCase>& FixtureCases() {
    static const std::vector<FixtureCase> cases = {
        {"keepassxc.csv", "", ExportFormat::KeePassXC, false, KeePassXcEntries(), {"{=0H=lAvsZUz*8S'"}},
        {"keepass.csv",
         "",
         ExportFormat::KeePass,
         false,
         {Entry("Mail", "alice", "LAyG3xVx2q", 2), Entry("Forum", "alice", "password", 3),
          Entry("NAS", "admin", "Gd8\\q2\"Lx7vP", 4), Entry("Router", "admin", "admin", 5),
          Entry("Bank \"main\", savings", "bob \\ \"b\"", "q,w\"e\\r", 7)},
         {"8vicjdaje4faca"}},
        {"bitwarden.csv",
         "",
         ExportFormat::Bitwarden,
         false,
         {Entry("Work/Mail", "alice", "`_htH|H,g,h*", 2), Entry("Shop", "alice", "qwerty", 3),
          Entry("Work/VPN", "a.smith", "Rk4$vN8#pW2z", 4), Entry("Router", "admin", "admin", 5),
          Entry("Bank, \"main\"/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 8)},
         {"fOsiIkFdayvn"},
         {6}},
        {"bitwarden.json",
         "",
         ExportFormat::BitwardenJson,
         true,
         {Entry("Work/Mail", "alice", "EltxuXcvp5GNqzdj", 10), Entry("Work/Mail", "alice", "9R4n7m2MMi", 10, true),
          Entry("Work/Mail", "alice", "monkey", 10, true), Entry("Shop", "alice", "123456", 42),
          Entry("Work/VPN", "a.smith", "tY6%bH1@cJ9m", 59), Entry("Router", "admin", "admin", 90),
          Entry("Bank, \"main\"\nsavings", "bob \"b\"", "x,\"y\"\nz", 123)},
         {"f5zen2r7RZQuDRA69WUS"},
         {76, 107}},
        {"chrome.csv",
         "",
         ExportFormat::Chrome,
         false,
         {Entry("example.org", "alice", "WrVL52sVctU0e4J", 2), Entry("shop.example.com", "alice", "letmein", 4),
          Entry("vpn.example.net", "a.smith", "Lp3^nM7&dS2q", 5), Entry("router", "admin", "admin", 6),
          Entry("example.org", "bob", "WrVL52sVctU0e4J", 7), Entry("bank, \"main\"", "bob \"b\"", "x,\"y\"\r\nz", 8)},
         {"G93QDMrQqAvf"}},
        {"firefox.csv",
         "",
         ExportFormat::Firefox,
         false,
         {Entry("https://mail.example.org", "alice", "JLjaS7P905ie7n", 2),
          Entry("https://shop.example.com", "alice", "iloveyou", 3),
          Entry("https://vpn.example.net", "a.smith", "Qw5*eR8(tY1u", 4),
          Entry("http://192.168.1.1", "admin", "admin", 5),
          Entry("https://bank.example/?a=1,b=2", "bob \"b\"", "x,\"y\"\r\nz", 6)},
         {"wLPoGSbZKeP"}},
        {"1password.csv",
         "",
         ExportFormat::OnePassword,
         false,
         {Entry("Mail", "alice", "bPRc/{~L|pew6", 2), Entry("Shop", "alice", "111111", 3),
          Entry("VPN", "a.smith", "Zx2!cV6?bN0m", 4), Entry("Router", "admin", "admin", 5),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 6)},
         {"b7nfsc142gn4"}},
        {"lastpass.csv",
         "",
         ExportFormat::LastPass,
         false,
         {Entry("Email/Mail", "alice", "tM3gakzOQ", 2), Entry("Shop", "alice", "abc123", 3),
          Entry("Work\\Remote/VPN", "a.smith", "Hj7~kL3;gF9d", 4),
          Entry("Social/Forum &amp; chat", "alice", "IS6dU:f97&amp;S$", 7, false, "IS6dU:f97&S$"),
          Entry("Finance/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 8)},
         {"WPuhMd2REII4Kux4Gu"},
         {5}},
        {"apple.csv",
         "",
         ExportFormat::Apple,
         false,
         {Entry("mail.example.org (alice)", "alice", "6BuuUMTdlGuf", 2),
          Entry("shop.example.com (alice)", "alice", "dragon", 3),
          Entry("vpn.example.net (a.smith)", "a.smith", "Uy4+iO8=pA2s", 4),
          Entry("router (admin)", "admin", "admin", 5), Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 6)},
         {"EJB}75U)]9~Z8X.T"}},
        {"lines.txt",
         "",
         ExportFormat::Lines,
         false,
         {Entry("line 1", "", "TRG7AhcFn9UQ", 1), Entry("line 2", "", "sunshine", 2),
          Entry("line 3", "", "Ed3]rF7[tG1h", 3), Entry("line 5", "", "a,\"b\" c, \"d\"", 5)},
         {}},
        {"keepassxc.xml",
         "",
         ExportFormat::KeePassXml,
         false,
         {Entry("Root/Mail", "alice@example.org", "k47Vabrn_<HEXoYp", 55), Entry("Root/Router", "admin", "admin", 141),
          Entry("Root/Bank \"main\", savings", "bob \"b\"", "x,\"y\"\nz", 184),
          Entry("Root/Shopping/Shop", "alice", "123456", 248), Entry("Root/Work/VPN", "a.smith", "vT8#kP3&nQ6z", 311)},
         {"F7uwz83Hwh33wE"}},
        {"keepass2.xml",
         "",
         ExportFormat::KeePassXml,
         false,
         {Entry("Database/Internet/Forum", "alice", "password", 75),
          Entry("Database/Internet/Mail/Caf\u00e9 & Mail", "alice", "E8o1IkMhI4s2", 136),
          Entry("Database/Internet/Mail/Caf\u00e9 & Mail", "alice", "Fi8D)-{5q@`", 181, true),
          Entry("Database/Homebanking/Joint \"acct\"", "bob \"b\"", "x,\"y\"\nz", 327),
          Entry("Database/Homebanking/Savings/Bank", "bob", "Zr5!uM9@wL2x", 389)},
         {"xeycdlqeybddyxb"}},
        {"1password6.csv",
         "",
         ExportFormat::OnePassword6,
         false,
         {Entry("Mail", "alice", "m3NIAFdFjCYk", 2), Entry("Shop", "alice", "123456", 3),
          Entry("VPN", "a.smith", "Jn4@tB8!mK2s", 4), Entry("http://192.168.1.1", "admin", "admin", 5),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 7)},
         {"T7EfpFSrswBKW7"}},
        {"1password4.csv",
         "",
         ExportFormat::OnePassword4,
         false,
         {Entry("Mail", "alice", "fyqvcxt6gND", 2), Entry("Shop", "alice", "abc123", 3),
          Entry("VPN", "a.smith", "Pq7&wE3^zR5x", 4), Entry("http://192.168.1.1", "admin", "admin", 5),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 7)},
         {"vdldiq2rmq2q9"}},
        {"dashlane.csv",
         "",
         ExportFormat::Dashlane,
         false,
         {Entry("Email/Mail", "alice@example.org", "}>n`xcP6/y<=", 2), Entry("Shopping/Shop", "alice", "password", 3),
          Entry("VPN", "a.smith", "Hf6$yU1*iO9p", 4), Entry("http://192.168.1.1", "admin", "admin", 5),
          Entry("Finance/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 7)},
         {"4RCpFmM3btVg8Gy"}},
        {"roboform.csv",
         "",
         ExportFormat::RoboForm,
         false,
         {Entry("/Email/Mail", "alice", "3y17uQaQz51v", 2), Entry("Shop", "alice", "111111", 3),
          Entry("/Work/VPN", "a.smith", "Cv3#bN7!mQ2w", 4), Entry("Router", "admin", "admin", 5),
          Entry("/Finance/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\r\nz", 8)},
         {"QPczB6Y4Ezfg1d"}},
        {"nordpass.csv",
         "",
         ExportFormat::NordPass,
         false,
         {Entry("Email/Mail", "alice", "E8o1IkMhI4s2enoS", 4), Entry("Shop", "alice", "iloveyou", 5),
          Entry("Work/VPN", "a.smith", "Xs5%dF8@gH1j", 6), Entry("Router", "admin", "admin", 7),
          Entry("Finance/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 10)},
         {"KKePLdum8mjL"},
         {2, 3, 9}},
        {"protonpass.csv",
         "",
         ExportFormat::ProtonPass,
         false,
         {Entry("Personal/Mail", "alice@example.org", "^s\\Dl:[[8N1\\", 2),
          Entry("Personal/Shop", "alice", "monkey", 3), Entry("Work/VPN", "a.smith", "Kl9^zX4&cV6b", 4),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\r\nz", 8)},
         {"wZUUsvzdrf4M919HMk"},
         {5, 7}},
        // Proton Pass's data.json as its zip holds it: one line, as JSON.stringify writes it.
        {"protonpass.json",
         "",
         ExportFormat::ProtonPassJson,
         true,
         {Entry("Personal/Mail", "alice@example.org", "K3KYv4k3AdAV7f", 1),
          Entry("Personal/Shop", "alice", "123456", 1), Entry("Personal/Forum", "alice", "qwerty", 1),
          Entry("Work/VPN", "a.smith", "Tb7#wQ2!xZ9m", 1), Entry("Work/Router", "admin", "admin", 1),
          Entry("Work/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 1)},
         {"nB8SJwXuJc2swzly"},
         {1, 1, 1, 1}},
        // The older header, without email and vault: Chrome's columns, and more.
        {"protonpass-old.csv",
         "",
         ExportFormat::ProtonPass,
         false,
         {Entry("Mail", "alice@example.org", "RqkP2MXlfrCym", 2), Entry("Shop", "alice", "dragon", 3),
          Entry("VPN", "a.smith", "Qa1!zS5@xD9c", 4), Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 8)},
         {"bxnbazf5845"},
         {5, 7}},
        // No header: read by position, its custom fields never.
        {"keeper.csv",
         "",
         ExportFormat::Keeper,
         false,
         {Entry("Email/Mail", "alice@example.org", "cgyiV60YRuRQoq", 1), Entry("Shop", "alice", "letmein", 2),
          Entry("Work\\Remote/VPN", "a.smith", "Mk7^vB2#xZ9q", 3), Entry("Router", "admin", "admin", 4),
          Entry("Finance/Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 6),
          Entry("https://forum.example.net", "carol", "hunter22", 9)},
         {"qokv6aRAMaClrib", "K3KYv4k3AdAV7fqD"}},
        // The password and the username are lines of SecretData.
        {"zohovault.csv",
         "",
         ExportFormat::ZohoVault,
         false,
         {Entry("Mail", "alice@example.org", "ykWqCi9hEHNGj", 2), Entry("Shop", "alice", "password1", 4),
          Entry("VPN", "a.smith", "Pw4!eR6@tY1u", 6), Entry("Router", "admin", "admin", 8),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"", 13)},
         {"zVd@(O{K(j3H"}},
        {"zohovault-old.csv",
         "",
         ExportFormat::ZohoVault,
         false,
         {Entry("Mail", "alice", "NrFsw6DFZ6B0", 2), Entry("Shop", "alice", "qwerty", 4),
          Entry("VPN", "a.smith", "Hy6*jU3&kI8o", 6), Entry("Router", "admin", "admin", 8),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"", 10)},
         {"xldvsubkkn15kf"}},
        {"safeincloud.csv",
         "",
         ExportFormat::SafeInCloud,
         false,
         {Entry("Mail", "alice", "T7LsNE7E6b", 2), Entry("Shop", "alice", "qwerty123", 3),
          Entry("VPN", "a.smith", "Nm2*qW7$eR3t", 4), Entry("Router", "admin", "admin", 5),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 7)},
         {"heCZ9OE5K8ON"}},
        {"enpass.csv",
         "",
         ExportFormat::Enpass,
         false,
         {Entry("Mail", "alice", "MWpZXJWG81Ye", 2), Entry("Shop", "alice@example.org", "123456789", 3),
          Entry("VPN", "a.smith", "Yu8!iO4#pA6s", 4), Entry("Router", "admin", "admin", 5),
          Entry("Savings, \"joint\"", "bob \"b\"", "x,\"y\"\nz", 8)},
         {"u7Kl8wPRN4Uj0e"}},
        // KeePassXC's export re-saved by Excel where the decimal sign is a
        // comma: ';' (or TAB), quotes only where needed, CR LF.
        {"keepassxc-semicolon.csv", "", ExportFormat::KeePassXC, false, KeePassXcEntries(), {"{=0H=lAvsZUz*8S'"}},
        {"keepassxc-tab.txt", "", ExportFormat::KeePassXC, false, KeePassXcEntries(), {"{=0H=lAvsZUz*8S'"}},
        {"password-column.csv",
         "",
         ExportFormat::PasswordColumn,
         false,
         {Entry("邮箱", "alice", "qSHQAGDFDi7o", 2), Entry("购物", "alice", "12345678", 3),
          Entry("VPN", "a.smith", "Df1@gH5%jK9l", 4), Entry("路由器", "admin", "admin", 5),
          Entry("银行, \"主\"", "bob \"b\"", "x,\"y\"\r\nz", 7)},
         {"wGarGIiGHELI"}},
        // A list of one's own saved by Excel on a Chinese Windows: header and
        // names in GBK.
        {"gbk-excel.csv",
         "",
         ExportFormat::PasswordColumn,
         false,
         {Entry("邮箱", "alice", "VEtAKcwS14O7", 2), Entry("购物", "小明", "123456", 3),
          Entry("VPN", "a.smith", "Rt5&uJ8*kL3m", 4), Entry("路由器", "admin", "admin", 5),
          Entry("银行, \"主\"", "bob \"b\"", "x,\"y\"\nz", 6)},
         {}},
        {"column.csv",
         "secret",
         ExportFormat::Column,
         false,
         {Entry("line 2", "", "86zmJj74nh", 2), Entry("line 3", "", "football", 3),
          Entry("line 4", "", "Wq9|aS5/dF8g", 4), Entry("line 5", "", "admin", 5),
          Entry("line 6", "", "x,\"y\"\nz", 6)},
         {"JVu7YmWrRca0Pi"}},
    };
    return cases;
}

TEST(ExportFixtures, EachReadsItsEntriesWholeAndInAnyPieces) {
    for (const FixtureCase& fixture : FixtureCases()) {
        SCOPED_TRACE(fixture.file);
        const std::string text = ReadFixture(fixture.file);
        ASSERT_FALSE(text.empty());
        const ReadOutcome whole = ReadExport(text, ReadAs(fixture), fixture.column);
        EXPECT_EQ(whole.format, fixture.format);
        EXPECT_EQ(whole.json, fixture.json);
        EXPECT_EQ(whole.entries, fixture.entries);
        EXPECT_EQ(whole.notLogins, fixture.notLogins);
        EXPECT_TRUE(whole.malformed.empty());
        EXPECT_TRUE(whole.refusals.empty());
        EXPECT_EQ(CheckExportOutcome(text, whole), "");
        ExpectSameInPieces(text, ReadAs(fixture), fixture.column, whole);

        // Forcing the format that detection chose reads the same.
        if (fixture.format != ExportFormat::Column) {
            ReadOutcome forced = ReadExport(text, fixture.format, fixture.column);
            EXPECT_EQ(forced, whole);
        }

        for (const std::string& hidden : fixture.notesOnly) {
            EXPECT_NE(text.find(hidden), std::string::npos) << hidden;
            for (const ReadEntry& entry : whole.entries) {
                EXPECT_EQ(entry.password.find(hidden), std::string::npos) << hidden;
                EXPECT_EQ(entry.alternative.find(hidden), std::string::npos) << hidden;
            }
        }
    }
}

// The UTF-8 text in UTF-16, with a byte-order mark, as Notepad and Excel
// save "Unicode" text.
std::string Utf16Of(std::string_view utf8, bool bigEndian) {
    std::string out;
    const auto put = [&out, bigEndian](std::uint32_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    put(0xFEFF);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

TEST(ExportFixtures, UnicodeTextReadsAsItsUtf8) {
    for (const FixtureCase& fixture : FixtureCases()) {
        SCOPED_TRACE(fixture.file);
        std::string text = ReadFixture(fixture.file);
        if (!IsValidUtf8(text)) continue;  // a code page's text has no UTF-16 form here
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.erase(0, 3);
        const ReadOutcome utf8 = ReadExport(text, ReadAs(fixture), fixture.column);
        for (bool bigEndian : {false, true}) {
            const std::string utf16 = Utf16Of(text, bigEndian);
            EXPECT_EQ(ReadExport(utf16, ReadAs(fixture), fixture.column), utf8) << bigEndian;
            EXPECT_EQ(ReadExport(utf16, ReadAs(fixture), fixture.column, {3}), utf8) << bigEndian;
        }
    }
}

// --------------------------------------------------------------- detection

TEST(ExportDetection, ChoosesTheManagerFromItsHeader) {
    struct Case {
        const char* header;
        ExportFormat format;
        const char* row;       // a record of the header's columns
        const char* password;  // what the row's password is
    };
    const Case cases[] = {
        {"\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
         "\"Created\"",
         ExportFormat::KeePassXC, "\"G\",\"T\",\"u\",\"pw1\",\"\",\"\",\"\",\"0\",\"\",\"\"", "pw1"},
        {"\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"", ExportFormat::KeePassXC,
         "\"G\",\"T\",\"u\",\"pw2\",\"\",\"\"", "pw2"},
        {"\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"", ExportFormat::KeePass,
         "\"A\",\"u\",\"p\\\\w3\",\"\",\"\"", "p\\w3"},
        {"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp",
         ExportFormat::Bitwarden, "F,,login,N,,,0,,u,pw4,", "pw4"},
        {"folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,login_totp",
         ExportFormat::Bitwarden, "F,,login,N,,,,u,pw5,", "pw5"},
        {"collections,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp",
         ExportFormat::Bitwarden, "C,login,N,,,0,,u,pw6,", "pw6"},
        {"name,url,username,password,note", ExportFormat::Chrome, "n,https://x/,u,pw7,", "pw7"},
        {"name,url,username,password", ExportFormat::Chrome, "n,https://x/,u,pw8", "pw8"},
        {"\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
         "\"timeLastUsed\",\"timePasswordChanged\"",
         ExportFormat::Firefox, "\"https://x\",\"u\",\"pw9\",\"\",\"\",\"{g}\",\"1\",\"1\",\"1\"", "pw9"},
        {"Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes", ExportFormat::OnePassword,
         "T,https://x,u,pw10,,false,false,,", "pw10"},
        {"url,username,password,totp,extra,name,grouping,fav", ExportFormat::LastPass, "https://x,u,pw11,,,N,G,0",
         "pw11"},
        {"url,username,password,extra,name,grouping,fav", ExportFormat::LastPass, "https://x,u,pw12,,N,G,0", "pw12"},
        {"Title,URL,Username,Password,Notes,OTPAuth", ExportFormat::Apple, "T,https://x,u,pw13,,", "pw13"},
        // The headers the managers' exports and their published samples show.
        {",address,ainfo,autosubmit,Notes,Password,scope,section:name,Type,Title,URL,Username,uuid",
         ExportFormat::OnePassword6, ",,u,Default,,pw16,,,Social,T,https://x,u,id", "pw16"},
        {"title,notes,username,password,url", ExportFormat::OnePassword4, "T,,u,pw17,https://x", "pw17"},
        {"username,username2,username3,title,password,note,url,category,otpSecret", ExportFormat::Dashlane,
         "u,,,T,pw18,,https://x,,", "pw18"},
        {"username,username2,username3,title,password,note,url,category,otpUrl", ExportFormat::Dashlane,
         "u,,,T,pw19,,https://x,,", "pw19"},
        {"Name,Url,MatchUrl,Login,Pwd,Note,Folder,RfFieldsV2", ExportFormat::RoboForm,
         "N,https://x,https://x,u,pw20,,/F,\"User ID$,,,txt,u\",\"Password$,,,pwd,pw20\"", "pw20"},
        {"Name,Url,Login,Pwd,Note,Folder,Rf_fields", ExportFormat::RoboForm, "N,https://x,u,pw21,,/F", "pw21"},
        {"name,url,username,password,note,cardholdername,cardnumber,cvc,expirydate,zipcode,folder,full_name,"
         "phone_number,email,address1,address2,city,country,state",
         ExportFormat::NordPass, "N,https://x,u,pw22,,,,,,,F,,,,,,,,", "pw22"},
        {"name,url,additional_urls,username,password,note,cardholdername,cardnumber,cvc,pin,expirydate,zipcode,"
         "folder,shared_folder,full_name,phone_number,email,address1,address2,city,country,state,type,custom_fields",
         ExportFormat::NordPass, "N,https://x,,u,pw23,,,,,,,,F,,,,,,,,,,password,", "pw23"},
        {"type,name,url,email,username,password,note,totp,createTime,modifyTime,vault", ExportFormat::ProtonPass,
         "login,N,https://x,e@x,u,pw24,,,1,1,Personal", "pw24"},
        // Proton Pass's older header holds Chrome's marks too: the row with more wins.
        {"type,name,url,username,password,note,totp,createTime,modifyTime", ExportFormat::ProtonPass,
         "login,N,https://x,u,pw27,,,1,1", "pw27"},
        {"\"Title\",\"Login\",\"Password\",\"URL\",\"Notes\"", ExportFormat::SafeInCloud,
         "\"T\",\"u\",\"pw25\",\"https://x\",\"\"", "pw25"},
        {"\"Title\",\"Field\",\"Value\",\"Field\",\"Value\",.........,\"Note\"", ExportFormat::Enpass,
         "\"T\",\"URL\",\"https://x\",\"Password\",\"pw26\"", "pw26"},
        // Names are matched without regard to case, and found wherever they stand.
        {"PASSWORD,NOTES,URL,USERNAME,TITLE,GROUP", ExportFormat::KeePassXC, "pw14,n,https://x,u,T,G", "pw14"},
        {"note,password,username,url,name", ExportFormat::Chrome, "n,pw15,u,https://x,N", "pw15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        for (const char* lineEnd : {"\n", "\r\n"}) {
            const std::string text = std::string(c.header) + lineEnd + c.row + lineEnd;
            const ReadOutcome outcome = ReadExport(text);
            EXPECT_EQ(outcome.format, c.format);
            ASSERT_EQ(outcome.entries.size(), 1u);
            EXPECT_EQ(outcome.entries[0].password, c.password);
            EXPECT_EQ(outcome.entries[0].line, 2u);
            EXPECT_TRUE(outcome.malformed.empty());
        }
    }
}

// Walks the table: a header of just a manager's marks is that manager's,
// not another row's whose marks it holds too (a row no more specific than
// another), and a record under it gives its password; with the row's type
// column, only a row of its login type does, and the other is counted as no
// login.
TEST(ExportDetection, EachRowIsToldByItsMarksAlone) {
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != ExportKind::Csv || row.csv.quirks.find != CsvFind::Marks) continue;
        SCOPED_TRACE(row.title);
        const CsvQuirks& quirks = row.csv.quirks;
        std::vector<std::string> columns;
        for (const char* mark : row.csv.marks)
            if (mark) columns.push_back(mark);
        if (quirks.typeColumn && std::find(columns.begin(), columns.end(), quirks.typeColumn) == columns.end())
            columns.push_back(quirks.typeColumn);
        std::string header, record, other;
        for (const std::string& column : columns) {
            const bool first = header.empty();
            header += (first ? "" : ",") + column;
            const bool password = column == row.csv.password;
            const bool type = quirks.typeColumn && column == quirks.typeColumn;
            const std::string passwordField = quirks.passwordLabel ? std::string(quirks.passwordLabel) + ":pw1" : "pw1";
            const std::string field = password                   ? passwordField
                                      : type && quirks.loginType ? std::string(quirks.loginType)
                                                                 : std::string("x");
            record += (first ? "" : ",") + field;
            const std::string notLogin = quirks.notLoginType ? quirks.notLoginType : "note";
            other += (first ? "" : ",") + (type ? notLogin : field);
        }
        if (row.csv.shape == CsvShape::Pairs) record = "T,Password,pw1,";
        const ReadOutcome outcome = ReadExport(header + "\n" + record + "\n");
        EXPECT_EQ(outcome.format, row.format);
        ASSERT_EQ(outcome.entries.size(), 1u);
        EXPECT_EQ(outcome.entries[0].password, "pw1");
        EXPECT_TRUE(outcome.notLogins.empty());
        if (quirks.typeColumn) {
            const ReadOutcome notLogin = ReadExport(header + "\n" + other + "\n" + record + "\n");
            ASSERT_EQ(notLogin.entries.size(), 1u);
            EXPECT_EQ(notLogin.entries[0].line, 3u);
            EXPECT_EQ(notLogin.notLogins, std::vector<std::uint64_t>{2});
        }
    }
}

TEST(ExportDetection, AFirstLineWithoutSeparatorsIsOnePasswordALine) {
    const std::string longLine(2 * HeaderBytesLimit, 'a');  // too long for a header, and without a separator
    struct Case {
        std::string text;
        std::vector<std::string> passwords;
    };
    const Case cases[] = {
        {"password\nhunter2\n", {"password", "hunter2"}},                    // one column
        {"\xEF\xBB\xBFhunter2\r\n\r\n x \r", {"hunter2", " x "}},            // a mark, CRLF, a blank line, spaces kept
        {"\n\nhunter2\nx,y\n", {"hunter2", "x,y"}},                          // only the first line tells
        {longLine + "\nb\n", {longLine.substr(0, KeptPasswordBytes), "b"}},  // only a prefix is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ReadOutcome outcome = ReadExport(c.text);
        EXPECT_EQ(outcome.format, ExportFormat::Lines);
        EXPECT_TRUE(outcome.refusals.empty());
        EXPECT_TRUE(outcome.malformed.empty());
        std::vector<std::string> passwords;
        for (const ReadEntry& entry : outcome.entries) {
            passwords.push_back(entry.password);
            EXPECT_EQ(entry.entry, "line " + std::to_string(entry.line));
        }
        EXPECT_EQ(passwords, c.passwords);
        if (c.text.size() < 100000) ExpectSameInPieces(c.text, ExportFormat::Detect, "", outcome);
    }
}

TEST(ExportDetection, WhatNoReaderTakesIsRefusedWithTheWayOut) {
    struct Case {
        std::string text;
        const char* refusal;  // a part of it
    };
    const Case cases[] = {
        {"name,url,username\nn,u,x\n", "1: a CSV export with name, url, username; none names a password"},
        {"a,b,c,d,e,f,g,h\n1,2,3,4,5,6,7,8\n", "1: no header: the first line names no column"},
        {"\"unclosed,header\n", "1: the first line is not a CSV header (a quoted field is still open"},
        {"a\"b,c\n", "1: the first line is not a CSV header (a quote inside a field"},
        // Blank lines are passed over: the rows after them tell, however the input comes.
        {std::string("a\"b,c\nx\n") + std::string(20, '\n') + "1,2\n3,4\n5,6\n",
         "1: the first line is not a CSV header (a quote inside a field"},
        {std::string(HeaderBytesLimit + 1, ',') + "\n", "1: the first line is too long for a CSV header"},
        {"", "no entries"},
        {"\n\n", "no entries"},
        {"Group,Title,Username,Password,URL,Notes\n", "no entries"},
        {"url,username,password,extra,name,grouping,fav\nhttp://sn,,,NoteType:Server,N,G,0\n",
         "no entries, only 1 non-login record (a note, a card, ...)"},
        {"\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5rest", "a KeePass database, not an export"},
        {"PK\x03\x04rest", "a damaged ZIP archive"},
        {std::string("abc\0def\n", 8), "binary data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ReadOutcome outcome = ReadExport(c.text);
        EXPECT_TRUE(outcome.entries.empty());
        ASSERT_EQ(outcome.refusals.size(), 1u);
        EXPECT_NE(outcome.refusals[0].find(c.refusal), std::string::npos) << outcome.refusals[0];
        if (c.text.size() < 100000) ExpectSameInPieces(c.text, ExportFormat::Detect, "", outcome);
    }
    // Forced, Lines reads what detection refuses.
    EXPECT_EQ(ReadExport("name,url,username\nn,u,x\n", ExportFormat::Lines).entries.size(), 2u);
}

// Proton Pass's JSON export, as it writes it, with an alias; Bitwarden's.
const std::string ProtonExport =
    R"({"version":"1.21.2","userId":"u1","encrypted":false,"vaults":{"v1":{"name":"Personal","description":"",)"
    R"("display":{"color":0,"icon":0},"items":[{"itemId":"i1","shareId":"v1","data":{"metadata":{"name":"Mail",)"
    R"("note":"","itemUuid":"a1"},"extraFields":[],"type":"login","content":{"itemEmail":"a@example.org",)"
    R"("password":"pw1","urls":[],"totpUri":"","passkeys":[],"itemUsername":""}},"state":1,"aliasEmail":null},)"
    R"({"itemId":"i2","shareId":"v1","data":{"metadata":{"name":"News","note":"","itemUuid":"a2"},)"
    R"("extraFields":[],"type":"alias","content":{}},"state":1,"aliasEmail":"news.x1@passmail.net"}]}}})";
const std::string BitwardenExport =
    R"({"encrypted": false, "folders": [], "items": [{"type": 1, "name": "n", "login": {"password": "pw2"}}]})";

// What people have: an export re-saved by Excel, a list of their own, a
// stray quote, a file that is none of these.
TEST(ExportRealWorld, EachInputGivesItsFormatAndEntriesOrItsRefusal) {
    const std::string multiLineNotes =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
        "\"G\",\"T\",\"u\",\"pw1\",\"\",\"she said \"hi\" at\nline two\nline three\"\n"
        "\"G\",\"T2\",\"u\",\"pw2\",\"\",\"\"\n";
    struct Case {
        std::string text;
        ExportFormat forced;
        ExportFormat format;  // read as
        std::vector<std::string> passwords;
        std::vector<std::uint64_t> malformedLines;
        std::string refusal;  // a part of it, or empty
    };
    const Case cases[] = {
        {"Group;Title;Username;Password;URL;Notes\r\nG;T;u;\"p;w\";;\r\n",
         ExportFormat::Detect,
         ExportFormat::KeePassXC,
         {"p;w"},
         {},
         ""},
        {"name\turl\tusername\tpassword\nn\thttps://x/\tu\tp,w\n",
         ExportFormat::Detect,
         ExportFormat::Chrome,
         {"p,w"},
         {},
         ""},
        {"Group;Title;Username;Password;URL;Notes\nG;T;u;pw;;\n",
         ExportFormat::KeePassXC,
         ExportFormat::KeePassXC,
         {"pw"},
         {},
         ""},
        // The general rule: one column named as a password, in any case.
        {"Site,Login,PWD,Note\nexample.org,alice,pw,x\n",
         ExportFormat::Detect,
         ExportFormat::PasswordColumn,
         {"pw"},
         {},
         ""},
        {"名称;账号;口令\n邮箱;alice;pw\n", ExportFormat::Detect, ExportFormat::PasswordColumn, {"pw"}, {}, ""},
        {"Site,Password,Pass\nx,a,b\n",
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         {},
         "1: the header has more than one password column (password, pass): give the one to read with --column NAME"},
        {"Site;Secret;Note\nx;y;z\n",
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         {},
         "1: a CSV export with site, note and 1 other column; none names a password"},
        {"", ExportFormat::Detect, ExportFormat::Detect, {}, {}, "no entries"},
        {"\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5",
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         {},
         "a KeePass database, not an export"},
        // UTF-16, as Excel and Notepad save "Unicode" text: read as its text.
        {std::string("\xFF\xFEG\0r\0o\0u\0p\0;\0T\0i\0t\0l\0e\0;\0U\0s\0e\0r\0n\0a\0m\0e\0;\0"
                     "P\0a\0s\0s\0w\0o\0r\0d\0;\0U\0R\0L\0;\0N\0o\0t\0e\0s\0\r\0\n\0"
                     "G\0;\0T\0;\0u\0;\0p\0w\0;\0;\0\r\0\n\0",
                     108),
         ExportFormat::Detect,
         ExportFormat::KeePassXC,
         {"pw"},
         {},
         ""},
        // A stray quote in notes with line breaks costs one record.
        {multiLineNotes, ExportFormat::Detect, ExportFormat::KeePassXC, {"pw2"}, {2}, ""},
        // RoboForm: the custom fields may be missing from a record, or spread over several fields.
        {"Name,Url,MatchUrl,Login,Pwd,Note,Folder,RfFieldsV2\nA,u,,l,pw1,,F\nB,u,,l,pw2,,F,x,y,z\nC,u,,l,pw3,n\n",
         ExportFormat::Detect,
         ExportFormat::RoboForm,
         {"pw1", "pw2"},
         {4},
         ""},
        // Forced, a header is refused for what it is.
        {"Group,Title,Username,Password,URL,Notes\n",
         ExportFormat::Bitwarden,
         ExportFormat::Bitwarden,
         {},
         {},
         "1: this is the header of a KeePassXC CSV export, not of a Bitwarden CSV one: leave out --format, or give "
         "--format keepassxc"},
        {"title;secret\nT;pw\n",
         ExportFormat::Chrome,
         ExportFormat::Chrome,
         {},
         {},
         "1: the header has no column \"password\", which holds the passwords in a Chrome or Edge CSV export; its "
         "columns, separated by ';': title and 1 other column"},
        {std::string(HeaderBytesLimit + 10, 'x') + ",password\n",
         ExportFormat::KeePassXC,
         ExportFormat::KeePassXC,
         {},
         {},
         "1: the header is longer than 1 MiB"},
        {"\n" + std::string(HeaderFieldsLimit, ',') + "password\n",
         ExportFormat::KeePassXC,
         ExportFormat::KeePassXC,
         {},
         {},
         "2: the header has more than 10000 columns"},
        // JSON, told by its top-level keys: Proton Pass's, whose aliases hold
        // no password; Bitwarden's; an encrypted one of each; JSON of no
        // manager read here; 1Password's export.data, read alone only with
        // --format; one manager's with the other's --format.
        {ProtonExport, ExportFormat::Detect, ExportFormat::ProtonPassJson, {"pw1"}, {}, ""},
        {ProtonExport, ExportFormat::ProtonPass, ExportFormat::ProtonPassJson, {"pw1"}, {}, ""},
        {BitwardenExport, ExportFormat::Detect, ExportFormat::BitwardenJson, {"pw2"}, {}, ""},
        {R"({"version": "1.21.2", "userId": "u", "encrypted": true, "vaults": {"v1": {"name": "Personal", "items": []}}})",
         ExportFormat::Detect,
         ExportFormat::ProtonPassJson,
         {},
         {},
         "an encrypted export cannot be read: export the data again from Proton Pass without encryption"},
        {"-----BEGIN PGP MESSAGE-----\n\nwy4ECQMIq3c0mRk0Z6Hg0uN9Ue7bkzZQyj4=\n=kZ7c\n-----END PGP MESSAGE-----\n",
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         {},
         "an encrypted export cannot be read: export the data again from Proton Pass without encryption"},
        {R"({"encrypted": true, "passwordProtected": true, "salt": "x", "data": "2.abc"})",
         ExportFormat::Detect,
         ExportFormat::BitwardenJson,
         {},
         {},
         "an encrypted export cannot be read: export the vault again from Bitwarden"},
        {R"({"encrypted": true, "data": "2.abc"})",
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         {},
         "JSON that is none of the JSON exports this program reads (Bitwarden JSON, Proton Pass JSON)"},
        {R"({"accounts": [{"vaults": [{"items": []}]}]})",
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         {},
         "this is the export.data of a 1Password 1PUX file: audit that file as it is, or this one with --format "
         "1pux"},
        {R"({"accounts": [{"vaults": [{"items": []}]}]})",
         ExportFormat::OnePux,
         ExportFormat::OnePuxData,
         {},
         {},
         "no entries"},
        {ProtonExport,
         ExportFormat::Bitwarden,
         ExportFormat::BitwardenJson,
         {},
         {},
         "not a Bitwarden export: the JSON document has no list \"items\""},
        {BitwardenExport,
         ExportFormat::ProtonPass,
         ExportFormat::ProtonPassJson,
         {},
         {},
         "not a Proton Pass export: the JSON document has no object \"vaults\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const ReadOutcome outcome = ReadExport(c.text, c.forced);
        EXPECT_EQ(outcome.format, c.format);
        std::vector<std::string> passwords;
        for (const ReadEntry& entry : outcome.entries) passwords.push_back(entry.password);
        EXPECT_EQ(passwords, c.passwords);
        std::vector<std::uint64_t> malformedLines;
        for (const ReadMalformed& malformed : outcome.malformed) malformedLines.push_back(malformed.line);
        EXPECT_EQ(malformedLines, c.malformedLines);
        if (c.refusal.empty()) {
            EXPECT_TRUE(outcome.refusals.empty()) << outcome.refusals[0];
        } else {
            ASSERT_EQ(outcome.refusals.size(), 1u);
            EXPECT_NE(outcome.refusals[0].find(c.refusal), std::string::npos) << outcome.refusals[0];
        }
        EXPECT_EQ(CheckExportOutcome(c.text, outcome), "");
        if (c.text.size() < 100000) ExpectSameInPieces(c.text, c.forced, "", outcome);
    }
}

// JSON is told by its top-level keys, read in turn until one leaves a
// single row, whatever stands before it in the document and however the
// input comes. JSON that tells none, or breaks the rules of JSON before one
// tells it, is refused with the way out; forcing Lines reads it as
// passwords.
TEST(ExportDetection, JsonIsToldByItsTopLevelKeys) {
    const std::string item = R"({"type": 1, "name": "n", "login": {"password": "pw"}})";
    const std::string unknown = "JSON that is none of the JSON exports this program reads (";
    const std::string invalid = "not valid JSON, nor any export this program reads; a list of passwords";
    const std::string filler(JsonBytesLooked - 100, 'x');
    struct Case {
        std::string text;
        ExportFormat format;  // Detect: refused
        std::string refusal;  // the start of the refusal
    };
    const Case cases[] = {
        {R"({"items": [)" + item + "]}", ExportFormat::BitwardenJson, ""},
        {"\xEF\xBB\xBF \r\n\t\n{\"items\": [" + item + "]}", ExportFormat::BitwardenJson, ""},
        {R"({"encrypted": false, "folders": [], "items": [)" + item + "]}", ExportFormat::BitwardenJson, ""},
        // Keys within values, and texts that look like keys, tell nothing.
        {R"({"x": {"vaults": 1}, "y": ["version", {"userId": []}], "z": "vaults", "n": -1.5e3, "t": true, )"
         R"("items": [)" +
             item + "]}",
         ExportFormat::BitwardenJson, ""},
        {"{\"\\u0069tems\": [" + item + "]}", ExportFormat::BitwardenJson, ""},
        {"{\"a\": \"" + filler + "\", \"items\": [" + item + "]}", ExportFormat::BitwardenJson, ""},
        {"{\"a\": \"" + filler + filler + "\", \"items\": [" + item + "]}", ExportFormat::Detect, unknown},
        {"[1, 2]", ExportFormat::Detect, unknown},
        {"{}", ExportFormat::Detect, unknown},
        {R"({"a": 1, "b": [{"items": []}]})", ExportFormat::Detect, unknown},
        {"{\"a\": 1}\n{\"items\": []}", ExportFormat::Detect, unknown},
        {"{notjson}\nhunter2\n", ExportFormat::Detect, "1: " + invalid},
        {"{\"a\": [1,\n2], \"b\": \"cut", ExportFormat::Detect, "2: " + invalid},
        {"{\"a\": 1,\n\"b\": \"\x01\"}", ExportFormat::Detect, "2: " + invalid},
        {"{\"a\" 1}", ExportFormat::Detect, "1: " + invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const ReadOutcome outcome = ReadExport(c.text);
        EXPECT_EQ(outcome.format, c.format);
        EXPECT_EQ(outcome.json, c.format != ExportFormat::Detect);
        if (c.refusal.empty()) {
            const auto line = 1 + std::count(c.text.begin(), c.text.begin() + c.text.rfind(item), '\n');
            EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("n", "", "pw", line)}));
            EXPECT_TRUE(outcome.refusals.empty());
        } else {
            ASSERT_EQ(outcome.refusals.size(), 1u);
            EXPECT_EQ(outcome.refusals[0].rfind(c.refusal, 0), 0u) << outcome.refusals[0];
        }
        EXPECT_EQ(CheckExportOutcome(c.text, outcome), "");
        if (c.text.size() < 100000) ExpectSameInPieces(c.text, ExportFormat::Detect, "", outcome);
    }
    EXPECT_EQ(ReadExport("{notjson}\nhunter2\n", ExportFormat::Lines).entries.size(), 2u);
}

// ---------------------------------------------------------------- zips

// A zip read where it lies, as a file is: the same input at offsets.
class FileLikeSource final : public InputSource, private InputAtOffsets {
public:
    explicit FileLikeSource(std::string_view bytes) : bytes_(bytes) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        const std::size_t count = std::min(size, bytes_.size() - read_);
        std::copy_n(bytes_.data() + read_, count, buffer);
        read_ += count;
        return static_cast<long>(count);
    }
    InputAtOffsets* AtOffsets() override { return this; }

private:
    std::uint64_t Size() const override { return bytes_.size(); }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::string&) override {
        const std::size_t count = offset < bytes_.size() ? std::min<std::size_t>(size, bytes_.size() - offset) : 0;
        std::copy_n(bytes_.data() + offset, count, buffer);
        return static_cast<long>(count);
    }

    std::string_view bytes_;
    std::size_t read_ = 0;
};

ReadOutcome ReadWhereItLies(std::string_view zip, ExportFormat format) {
    ReadOutcome outcome;
    CollectingSink sink(outcome);
    ExportReader reader(format, {}, sink);
    FileLikeSource source(zip);
    std::string error;
    reader.Read(source, error);
    outcome.format = reader.Format();
    outcome.zip = true;
    return outcome;
}

std::vector<ReadEntry> FixtureEntries(const char* file) {
    for (const FixtureCase& fixture : FixtureCases())
        if (std::string(fixture.file) == file) return fixture.entries;
    return {};
}

using zip_writer::Member;
using zip_writer::WriteZip;

// The logins of 1password-export.data, in its order: a login's designated
// fields and history, an archived one, a password item's own password, and
// one whose field and own password agree (handed on once).
std::vector<ReadEntry> OnePuxEntries() {
    return {Entry("Personal/Mail", "alice@example.org", "fjxa10RwMilViB", 22),
            Entry("Personal/Mail", "alice@example.org", "nClk#*sGrx-W", 22, true),
            Entry("Personal/Mail", "alice@example.org", "letmein", 22, true),
            Entry("Personal/Shop", "alice", "123456", 98),
            Entry("Work, \"shared\"/VPN", "", "j4ayifMsC6Rh9", 169),
            Entry("Work, \"shared\"/Router", "admin", "Tg6^hJ2!kL8m", 220),
            Entry("Work, \"shared\"/Caf\u00e9 & \"main\"\nsavings", "bob \"b\"", "x,\"y\"\nz", 253)};
}

// A member whose headers say what the test sets.
Member Declared(Member member, void (*set)(Member&)) {
    set(member);
    return member;
}

// Each zipped export as its manager writes it, the zips that no reader
// takes, and what a forced format makes of them: read as a stream (held)
// and where it lies (a file), the same.
TEST(ExportZip, EachZipGivesItsFormatAndEntriesOrItsRefusal) {
    const std::string dashlane = ReadFixture("dashlane.csv");
    const std::string bitwarden = ReadFixture("bitwarden.json");
    const std::string proton = ReadFixture("protonpass.json");
    const std::string protonWayOut =
        "an encrypted export cannot be read: export the data again from Proton Pass without encryption (no PGP "
        "passphrase), and audit the zip it saves as it is, or export CSV";
    const std::string zeros(8 << 20, '\0');
    struct Case {
        const char* what;
        std::string zip;
        ExportFormat forced;
        ExportFormat format;  // read as
        std::vector<ReadEntry> entries;
        std::string refusal;  // empty when read
    };
    const Case cases[] = {
        {"1Password's .1pux",
         WriteZip({{"export.attributes", R"({"version": 3, "description": "1Password Unencrypted Export"})"},
                   {"export.data", ReadFixture("1password-export.data")},
                   {"files/3kq2x7/receipt.pdf", "%PDF-1.4"}}),
         ExportFormat::Detect, ExportFormat::OnePux, OnePuxEntries(), ""},
        {"a .1pux without its data",
         WriteZip({{"export.attributes", "{}"}, {"data.json", bitwarden}}),
         ExportFormat::OnePux,
         ExportFormat::OnePux,
         {},
         "a ZIP archive (an Excel workbook, for example) that holds no export this program reads (none of "
         "export.data)"},
        {"Dashlane's export",
         WriteZip({{"credentials.csv", dashlane}, {"securenotes.csv", "title,note\nWifi,hunter2\n"}}),
         ExportFormat::Detect, ExportFormat::DashlaneZip, FixtureEntries("dashlane.csv"), ""},
        {"Bitwarden's zip, stored",
         WriteZip({{"attachments/6f1c/id.txt", "x"}, {"data.json", bitwarden, zip_writer::Stored}}),
         ExportFormat::Detect, ExportFormat::BitwardenZip, FixtureEntries("bitwarden.json"), ""},
        {"Proton Pass's export",
         WriteZip({{"Proton Pass/data.json", proton}, {"Proton Pass/files/kq1az9xw/recovery.pdf", "%PDF-1.4"}}),
         ExportFormat::Detect, ExportFormat::ProtonPassZip, FixtureEntries("protonpass.json"), ""},
        {"Proton Pass's export, forced", WriteZip({{"Proton Pass/data.json", proton}}), ExportFormat::ProtonPass,
         ExportFormat::ProtonPassZip, FixtureEntries("protonpass.json"), ""},
        {"an encrypted Proton Pass export in its zip",
         WriteZip({{"Proton Pass/data.json", R"({"version": "1.21.2", "encrypted": true, "vaults": {}})"}}),
         ExportFormat::Detect,
         ExportFormat::ProtonPassZip,
         {},
         protonWayOut},
        {"a PGP message in Proton Pass's zip",
         WriteZip({{"Proton Pass/data.json", "-----BEGIN PGP MESSAGE-----\n\nwy4ECQMI\n-----END PGP MESSAGE-----\n"}}),
         ExportFormat::Detect,
         ExportFormat::ProtonPassZip,
         {},
         protonWayOut},
        {"another manager's JSON where Proton Pass's belongs",
         WriteZip({{"Proton Pass/data.json", bitwarden}}),
         ExportFormat::Detect,
         ExportFormat::ProtonPassZip,
         {},
         "not a Proton Pass export: the JSON document has no object \"vaults\""},
        {"forced to its manager", WriteZip({{"data.json", bitwarden}}), ExportFormat::Bitwarden,
         ExportFormat::BitwardenZip, FixtureEntries("bitwarden.json"), ""},
        {"an encrypted Bitwarden export in its zip",
         WriteZip({{"data.json", R"({"encrypted": true, "passwordProtected": true, "data": "2.AAAA"})"}}),
         ExportFormat::Detect,
         ExportFormat::BitwardenZip,
         {},
         "an encrypted export cannot be read: export the vault again from Bitwarden in the file format \"JSON\", "
         "not \"JSON (Encrypted)\""},
        {"a workbook",
         WriteZip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}),
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         "a ZIP archive (an Excel workbook, for example) that holds no export this program reads (none of "
         "data.json, export.data, credentials.csv, Proton Pass/data.json): export the passwords as CSV, or save the "
         "workbook as CSV"},
        {"another manager's zip, forced",
         WriteZip({{"credentials.csv", dashlane}}),
         ExportFormat::Bitwarden,
         ExportFormat::Bitwarden,
         {},
         "a ZIP archive (an Excel workbook, for example) that holds no export this program reads (none of "
         "data.json)"},
        {"forced to a format of no zip",
         WriteZip({{"credentials.csv", dashlane}}),
         ExportFormat::KeePassXC,
         ExportFormat::KeePassXC,
         {},
         "this is a ZIP archive, not a KeePassXC CSV export: leave out --format, or give the format of the file"},
        {"the export twice",
         WriteZip({{"data.json", bitwarden}, {"data.json", "{}"}}),
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         "a ZIP archive that holds data.json twice, so which one is the export cannot be told"},
        {"a password on the archive",
         WriteZip({Declared({"credentials.csv", dashlane}, [](Member& m) { m.flags = 1; })}),
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         "the credentials.csv in this ZIP archive is encrypted"},
        {"compressed otherwise",
         WriteZip({Declared({"credentials.csv", dashlane}, [](Member& m) { m.method = 12; })}),
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         "the credentials.csv in this ZIP archive is compressed in a way this program does not read (only stored "
         "or deflated): unpack the archive, and audit credentials.csv"},
        // A zip bomb: 8 MiB of zeros declared as 100 bytes stop at the 101st;
        // a member declaring more than the bound is not inflated at all.
        {"a bomb that lies",
         WriteZip({Declared({"credentials.csv", zeros}, [](Member& m) { m.declaredSize = 100; })}),
         ExportFormat::Detect,
         ExportFormat::DashlaneZip,
         {},
         "a damaged ZIP archive (a header, the data, a size or a checksum is wrong): export the passwords again"},
        {"a bomb that declares it",
         WriteZip({Declared({"credentials.csv", "x"}, [](Member& m) { m.declaredSize = MemberBytesLimit + 1; })}),
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         "the credentials.csv in this ZIP archive declares more than 1 GiB, which no export has"},
        // Damage shows where the reading comes to it: here in the one piece
        // read, so nothing of it is read.
        {"a wrong checksum",
         WriteZip({Declared({"credentials.csv", dashlane}, [](Member& m) { m.crc = 1; })}),
         ExportFormat::Detect,
         ExportFormat::DashlaneZip,
         {},
         "a damaged ZIP archive"},
        {"cut short",
         WriteZip({{"credentials.csv", dashlane}}).substr(0, 200),
         ExportFormat::Detect,
         ExportFormat::Detect,
         {},
         "a damaged ZIP archive"},
        {"a zip in the zip",
         WriteZip({{"data.json", WriteZip({{"data.json", bitwarden}})}}),
         ExportFormat::Detect,
         ExportFormat::BitwardenZip,
         {},
         "binary data, not a password manager's export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome outcome = ReadExport(c.zip, c.forced);
        EXPECT_EQ(outcome.format, c.format);
        EXPECT_EQ(outcome.entries, c.entries);
        if (c.refusal.empty()) {
            EXPECT_TRUE(outcome.refusals.empty()) << outcome.refusals[0];
        } else {
            ASSERT_EQ(outcome.refusals.size(), 1u);
            EXPECT_EQ(outcome.refusals[0].substr(0, c.refusal.size()), c.refusal) << outcome.refusals[0];
        }
        EXPECT_EQ(CheckExportOutcome(c.zip, outcome), "");
        ReadOutcome whereItLies = ReadWhereItLies(c.zip, c.forced);
        whereItLies.json = outcome.json;
        EXPECT_EQ(whereItLies, outcome);
        if (c.zip.size() < 20000) ExpectSameInPieces(c.zip, c.forced, "", outcome);
    }
}

// 1Password's export.data: read when forced, whole and in any pieces (alone,
// detection knows it by its "accounts" and points to its .1pux); notes,
// cards, the trash and undesignated fields are never read.
TEST(ExportOnePux, ReadsLoginsWithTheirHistoryAndNothingElse) {
    const std::string text = ReadFixture("1password-export.data");
    const ReadOutcome outcome = ReadExport(text, ExportFormat::OnePux);
    EXPECT_EQ(outcome.format, ExportFormat::OnePuxData);
    EXPECT_TRUE(outcome.json);
    EXPECT_EQ(outcome.entries, OnePuxEntries());
    EXPECT_TRUE(outcome.refusals.empty());
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");
    ExpectSameInPieces(text, ExportFormat::OnePux, "", outcome);
    for (const char* hidden : {"2k04hu6uk3", "Wn3&kD8*qR5v"}) {
        EXPECT_NE(text.find(hidden), std::string::npos) << hidden;
        for (const ReadEntry& entry : outcome.entries) EXPECT_EQ(entry.password.find(hidden), std::string::npos);
    }
    const ReadOutcome detected = ReadExport(text);
    ASSERT_EQ(detected.refusals.size(), 1u);
    EXPECT_EQ(detected.refusals[0],
              "this is the export.data of a 1Password 1PUX file: audit that file as it is, or this one with "
              "--format 1pux");
    EXPECT_EQ(detected.format, ExportFormat::Detect);
}

std::string PuxVault(const std::string& items) {
    return R"({"accounts": [{"vaults": [{"attrs": {"name": "V"}, "items": [)" + items + "]}]}]}";
}
std::string PuxLogin(const std::string& details, const std::string& overview = R"({"title": "T"})") {
    return R"({"categoryUuid": "001", "details": )" + details + R"(, "overview": )" + overview + "}";
}

TEST(ExportOnePux, ItemsOfTheWrongShapeAreMalformedAndWhatIsNoExportRefused) {
    const std::string good = PuxLogin(R"({"loginFields": [{"value": "pw", "designation": "password"}]})");
    struct Case {
        std::string text;
        std::vector<std::string> passwords;
        std::vector<std::string> malformed;
        std::string refusal;
    };
    const Case cases[] = {
        {PuxVault(good + "," + PuxLogin(R"({"loginFields": [{"value": 7, "designation": "password"}]})")),
         {"pw"},
         {"a login item whose \"details.loginFields[].value\" is not a string"},
         ""},
        {PuxVault(PuxLogin(R"({"loginFields": {}})") + "," + PuxLogin(R"({"loginFields": [1]})") + "," +
                  PuxLogin(R"({"password": ["pw"]})") + "," + PuxLogin("[]") + "," + PuxLogin("{}", "[]") + "," +
                  PuxLogin("{}", R"({"title": 1})") + "," + PuxLogin(R"({"passwordHistory": {}})") + "," +
                  PuxLogin(R"({"passwordHistory": [{"value": false}]})") + ",5"),
         {},
         {"a login item whose \"details.loginFields\" is not a list",
          "a login item whose \"details.loginFields[]\" is not an object",
          "a login item whose \"details.password\" is not a string", "a login item whose \"details\" is not an object",
          "a login item whose \"overview\" is not an object", "a login item whose \"overview.title\" is not a string",
          "a login item whose \"passwordHistory\" is not a list",
          "a login item with an entry of \"passwordHistory\" that holds no password string",
          "an item that is not a JSON object"},
         ""},
        // Faults of what is never read cost nothing.
        {PuxVault(R"({"categoryUuid": "003", "details": 5}, {"categoryUuid": "001", "trashed": true, "details": 5})"
                  R"(, {"categoryUuid": "001", "details": {"loginFields": [{"value": 5, "designation": "otp"}]}})"),
         {},
         {},
         "no entries"},
        // The last of a key written twice counts.
        {PuxVault(R"({"categoryUuid": "003", "categoryUuid": "001", "details": {"password": "a"}, )"
                  R"("details": {"password": "b"}})"),
         {"b"},
         {},
         ""},
        {R"({"accounts": [{"vaults": [{"items": [)" + good + R"(]}]}], "accounts": []})",
         {"pw"},
         {},
         "1: not a 1Password export: a second \"accounts\""},
        {R"({"accounts": [{"vaults": [{"items": [)" + good + R"(]}], "vaults": []}]})",
         {"pw"},
         {},
         "1: not a 1Password export: a second \"vaults\""},
        {R"({"accounts": [], "accounts": [{"vaults": [{"items": [)" + good + "]}]}]}", {"pw"}, {}, ""},
        {"{\"accounts\": [" + std::string(100, '[') + "]}",
         {},
         {},
         "1: not a 1Password export: JSON nested more than 64 deep"},
        {R"({"items": []})", {}, {}, "not a 1Password export: the JSON document has no list \"accounts\""},
        {"[]", {}, {}, "not a 1Password export: the JSON document has no list \"accounts\""},
        {"{\"accounts\": [\n}", {}, {}, "2: not valid JSON: export the vault again from 1Password"},
        {PuxVault(good + ",\n{"), {"pw"}, {}, "2: not valid JSON; the items before this line were read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        const ReadOutcome outcome = ReadExport(c.text, ExportFormat::OnePux);
        std::vector<std::string> passwords, malformed;
        for (const ReadEntry& entry : outcome.entries) passwords.push_back(entry.password);
        for (const ReadMalformed& record : outcome.malformed) malformed.push_back(record.reason);
        EXPECT_EQ(passwords, c.passwords);
        EXPECT_EQ(malformed, c.malformed);
        if (c.refusal.empty()) {
            EXPECT_TRUE(outcome.refusals.empty()) << outcome.refusals[0];
        } else {
            ASSERT_EQ(outcome.refusals.size(), 1u);
            EXPECT_EQ(outcome.refusals[0].substr(0, c.refusal.size()), c.refusal) << outcome.refusals[0];
        }
        EXPECT_EQ(CheckExportOutcome(c.text, outcome), "");
        ExpectSameInPieces(c.text, ExportFormat::OnePux, "", outcome);
    }
}

TEST(ExportFormatNames, RoundTrip) {
    const ExportFormat named[] = {
        ExportFormat::KeePassXC,    ExportFormat::KeePass,        ExportFormat::KeePassXml, ExportFormat::Bitwarden,
        ExportFormat::Chrome,       ExportFormat::Firefox,        ExportFormat::LastPass,   ExportFormat::OnePassword,
        ExportFormat::OnePassword6, ExportFormat::OnePassword4,   ExportFormat::Apple,      ExportFormat::Dashlane,
        ExportFormat::RoboForm,     ExportFormat::NordPass,       ExportFormat::ProtonPass, ExportFormat::SafeInCloud,
        ExportFormat::Enpass,       ExportFormat::PasswordColumn, ExportFormat::Lines,      ExportFormat::OnePux};
    for (ExportFormat format : named) {
        ExportFormat read = ExportFormat::Detect;
        ASSERT_TRUE(ExportFormatFromName(ExportFormatName(format), read)) << ExportFormatName(format);
        EXPECT_EQ(read, format);
    }
    ExportFormat unchanged = ExportFormat::Chrome;
    for (const char* name : {"", "KeePassXC", "detect", "column", "csv", "keepassxc "})
        EXPECT_FALSE(ExportFormatFromName(name, unchanged)) << name;
    EXPECT_EQ(unchanged, ExportFormat::Chrome);
    EXPECT_STREQ(ExportFormatName(ExportFormat::OnePassword), "1password");
    EXPECT_STREQ(ExportFormatName(ExportFormat::KeePassXml), "keepass-xml");
    EXPECT_STREQ(ExportFormatName(ExportFormat::OnePux), "1pux");
}

// ------------------------------------------------------------- CSV rules

struct CsvRead {
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> records;
    std::vector<std::pair<std::uint64_t, std::string>> malformed;

    bool operator==(const CsvRead& other) const { return records == other.records && malformed == other.malformed; }
};

void PrintTo(const CsvRead& read, std::ostream* out) {
    *out << "records " << testing::PrintToString(read.records) << ", malformed "
         << testing::PrintToString(read.malformed);
}

class CsvCollector final : public CsvRecordSink {
public:
    CsvRead read;

    void Record(const CsvRecord& record) override {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < record.FieldCount(); ++i) fields.emplace_back(record.Field(i));
        read.records.emplace_back(record.Line(), fields);
    }
    void Malformed(const Reason& reason) override {
        read.malformed.emplace_back(reason.line, EnglishReasonText(reason));
    }
};

CsvRead ReadCsv(std::string_view text, CsvQuoting quoting, std::size_t pieceSize = 0) {
    CsvCollector collector;
    CsvReader reader(collector, quoting);
    if (pieceSize == 0) pieceSize = text.size() + 1;
    for (std::size_t offset = 0; offset < text.size(); offset += pieceSize)
        reader.Feed(text.data() + offset, std::min(pieceSize, text.size() - offset));
    reader.Finish();
    return collector.read;
}

using Fields = std::vector<std::string>;
const char* const StillOpen = "a quoted field is still open at the end of the input";
const char* const StrayQuote = "a quote inside a field that does not start with one";
const char* const AfterClosing = "text after the closing quote of a field";

struct CsvCase {
    const char* name;
    std::string text;
    CsvQuoting quoting;
    CsvRead expected;
};

void ExpectCsvCases(const std::vector<CsvCase>& cases) {
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadCsv(c.text, c.quoting), c.expected);
        for (std::size_t pieceSize : {1, 2, 3, 5})
            EXPECT_EQ(ReadCsv(c.text, c.quoting, pieceSize), c.expected) << pieceSize;
    }
}

TEST(CsvReader, FollowsRfc4180) {
    const CsvQuoting rfc = CsvQuoting::Doubled;
    ExpectCsvCases({
        {"commas, quotes and line breaks in quotes",
         "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\nz\"\r\nnext\n",
         rfc,
         {{{1, Fields{"a,b", "say \"hi\"", "x\r\ny\nz"}}, {4, Fields{"next"}}}, {}}},
        {"a field of one quote, and an empty quoted field",
         "\"\"\"\"\"\",\"\"\n",
         rfc,
         {{{1, Fields{"\"\"", ""}}}, {}}},
        {"empty fields", ",,\n\"\",x,\n", rfc, {{{1, Fields{"", "", ""}}, {2, Fields{"", "x", ""}}}, {}}},
        {"the last record without a line end", "a,b\nc,d", rfc, {{{1, Fields{"a", "b"}}, {2, Fields{"c", "d"}}}, {}}},
        {"a last '\\r' is dropped", "a,b\r", rfc, {{{1, Fields{"a", "b"}}}, {}}},
        {"a last '\\r' after quotes is dropped", "\"a\"\r", rfc, {{{1, Fields{"a"}}}, {}}},
        {"nothing is trimmed", " a ,\" b \",\t\n", rfc, {{{1, Fields{" a ", " b ", "\t"}}}, {}}},
        {"a '\\r' inside an unquoted field is text",
         "a\rb,\rc\r\n\rd\n",
         rfc,
         {{{1, Fields{"a\rb", "\rc"}}, {2, Fields{"\rd"}}}, {}}},
        {"blank lines are no records", "\n\r\na\n\n\r\nb\n\n", rfc, {{{3, Fields{"a"}}, {6, Fields{"b"}}}, {}}},
        {"a byte-order mark is skipped", "\xEF\xBB\xBF\"a\",b\n", rfc, {{{1, Fields{"a", "b"}}}, {}}},
        {"a mere start of the mark is text",
         "\xEF\xBBx\n\xEF",
         rfc,
         {{{1, Fields{"\xEF\xBBx"}}, {2, Fields{"\xEF"}}}, {}}},
        {"the mark only at the start", "a\n\xEF\xBB\xBF\n", rfc, {{{1, Fields{"a"}}, {2, Fields{"\xEF\xBB\xBF"}}}, {}}},
        {"a backslash is only a byte", "\"a\\\",\\\n", rfc, {{{1, Fields{"a\\", "\\"}}}, {}}},
        {"NUL bytes are text",
         std::string("a\0b,\"\0\"\n", 8),
         rfc,
         {{{1, Fields{std::string("a\0b", 3), std::string(1, '\0')}}}, {}}},
        {"a comma at the end makes an empty last field", "a,\n", rfc, {{{1, Fields{"a", ""}}}, {}}},
    });
}

TEST(CsvReader, ReportsAMalformedRecordOnceAtItsFirstLineAndReadsOn) {
    const CsvQuoting rfc = CsvQuoting::Doubled;
    ExpectCsvCases({
        {"a quote still open at the end", "a,b\n\"c,d\ne,f\n", rfc, {{{1, Fields{"a", "b"}}}, {{2, StillOpen}}}},
        {"a stray quote in an unquoted field",
         "a,b\nc\"x,d\ne,f\n",
         rfc,
         {{{1, Fields{"a", "b"}}, {3, Fields{"e", "f"}}}, {{2, StrayQuote}}}},
        {"a quote after text", "ab\",c\nd\n", rfc, {{{2, Fields{"d"}}}, {{1, StrayQuote}}}},
        // The quote closed nothing: the quoted field goes on to the next quote.
        {"text after a closing quote", "\"a\"b,c\"\nd,e\n", rfc, {{{2, Fields{"d", "e"}}}, {{1, AfterClosing}}}},
        {"a stray quote in notes with line breaks costs one record",
         "a,\"notes say \"hi\" there\nline 2\nline 3\",c\nd,e,f\n",
         rfc,
         {{{4, Fields{"d", "e", "f"}}}, {{1, AfterClosing}}}},
        {"with no quote after it, the record runs to the end", "\"a\" ,c\nd\n", rfc, {{}, {{1, AfterClosing}}}},
        {"a '\\r' after a closing quote that ends no line",
         "\"a\"\rb\"\nd\n",
         rfc,
         {{{2, Fields{"d"}}}, {{1, AfterClosing}}}},
        {"the error on a later line of the record",
         "h\n\"a\nb\"x,c\"\nd,e\n",
         rfc,
         {{{1, Fields{"h"}}, {4, Fields{"d", "e"}}}, {{2, AfterClosing}}}},
        {"the first reason of two", "a\"b,\"c\"d\"\ne\n", rfc, {{{2, Fields{"e"}}}, {{1, StrayQuote}}}},
        {"a malformed last line without a line end", "a\nb\"", rfc, {{{1, Fields{"a"}}}, {{2, StrayQuote}}}},
        {"two in a row", "x\"\n\"y\"z\"\nw\n", rfc, {{{3, Fields{"w"}}}, {{1, StrayQuote}, {2, AfterClosing}}}},
    });
}

TEST(CsvReader, ReadsWithTheSeparatorSet) {
    for (const char separator : {';', '\t'}) {
        const std::string s(1, separator);
        CsvCollector collector;
        CsvReader reader(collector, CsvQuoting::Doubled, separator);
        const std::string text = "a" + s + "\"b" + s + "c,d\"" + s + "e,f\r\n\"g\"" + s + "h\"i\n";
        reader.Feed(text.data(), text.size());
        reader.Finish();
        EXPECT_EQ(collector.read, (CsvRead{{{1, Fields{"a", "b" + s + "c,d", "e,f"}}}, {{2, StrayQuote}}}))
            << int(separator);
    }
}

TEST(CsvReader, ReadsKeePassBackslashEscapes) {
    const CsvQuoting keepass = CsvQuoting::Backslash;
    ExpectCsvCases({
        {"a quote and a backslash", "\"a\\\"b\",\"c\\\\d\"\r\n", keepass, {{{1, Fields{"a\"b", "c\\d"}}}, {}}},
        {"a field that ends in a backslash", "\"x\\\\\",\"y\"\r\n", keepass, {{{1, Fields{"x\\", "y"}}}, {}}},
        {"a backslash before another byte stays",
         "\"a\\nb\\\",c\",\"\\\n\"\r\n",
         keepass,
         {{{1, Fields{"a\\nb\",c", "\\\n"}}}, {}}},
        {"line breaks inside quotes",
         "\"a\r\nb\",\"c\"\r\n\"d\",\"e\"\r\n",
         keepass,
         {{{1, Fields{"a\r\nb", "c"}}, {3, Fields{"d", "e"}}}, {}}},
        {"a doubled quote is no escape here",
         "\"a\"\"b\"\r\n\"c\"\r\n",
         keepass,
         {{{2, Fields{"c"}}}, {{1, AfterClosing}}}},
        {"an escaped quote leaves the field open", "\"a\\\"\r\n\"b\"\r\n", keepass, {{}, {{1, AfterClosing}}}},
        {"and open to the end", "\"a\\\"\r\n", keepass, {{}, {{1, StillOpen}}}},
        {"a backslash at the end of the input", "\"a\\", keepass, {{}, {{1, StillOpen}}}},
    });
}

TEST(CsvReader, KeepsOnlyTheColumnsAskedForAndCountsFields) {
    // A sink that sets the columns after the header, as the export readers do.
    class HeaderFirst final : public CsvRecordSink {
    public:
        CsvReader* reader = nullptr;
        CsvRead read;
        void Record(const CsvRecord& record) override {
            std::vector<std::string> fields;
            for (std::size_t i = 0; i < record.FieldCount(); ++i) fields.emplace_back(record.Field(i));
            if (read.records.empty()) reader->SetColumns(record.FieldCount(), {0, 100, 0});
            read.records.emplace_back(record.Line(), fields);
        }
        void Malformed(const Reason& reason) override {
            read.malformed.emplace_back(reason.line, EnglishReasonText(reason));
        }
    };
    for (std::size_t pieceSize : {1, 4, 1000}) {
        HeaderFirst sink;
        CsvReader reader(sink);
        sink.reader = &reader;
        const std::string text = "a,b,c\n1,2,3\n4,5\n6,7,8,9\n\"x\ny\",\"kept\",\"z\"\n";
        for (std::size_t offset = 0; offset < text.size(); offset += pieceSize)
            reader.Feed(text.data() + offset, std::min(pieceSize, text.size() - offset));
        reader.Finish();
        const CsvRead expected{{{1, Fields{"a", "b", "c"}}, {2, Fields{"", "2", ""}}, {5, Fields{"", "kept", ""}}},
                               {{3, "2 fields where the header has 3"}, {4, "4 fields where the header has 3"}}};
        EXPECT_EQ(sink.read, expected) << pieceSize;
    }
}

TEST(CsvReader, HoldsOnlyTheCurrentRecordsKeptFieldsToTheirLimits) {
    class Columns final : public CsvRecordSink {
    public:
        CsvReader* reader = nullptr;
        std::uint64_t records = 0;
        std::vector<std::pair<std::string, std::uint64_t>> passwords;  // as kept, and their lengths
        void Record(const CsvRecord& record) override {
            if (records++ == 0) reader->SetColumns(record.FieldCount(), {0, 100, 0});
            passwords.emplace_back(record.Field(1), record.FieldLength(1));
        }
        void Malformed(const Reason&) override {}
    };
    const std::string notes(10000, 'n');
    const std::string record = "\"title\",\"password\",\"" + notes + "\nmore \"\"notes\"\"\"\n";
    const std::string longPassword(1 << 20, 'p');
    const std::string longRecord = "title," + longPassword + ",\"" + notes + "\"\n";
    Columns sink;
    CsvReader reader(sink);
    sink.reader = &reader;
    const std::string header = "Title,Password,Notes\n";
    reader.Feed(header.data(), header.size());
    reader.Feed(record.data(), record.size());
    reader.Feed(record.data(), record.size());
    const std::size_t held = reader.HeldBytes();
    for (int i = 0; i < 2000; ++i) reader.Feed(record.data(), record.size());
    EXPECT_EQ(reader.HeldBytes(), held);
    EXPECT_LT(held, notes.size());  // the notes were never stored
    reader.Feed(longRecord.data(), longRecord.size());
    reader.Finish();
    EXPECT_EQ(sink.records, 2004u);
    EXPECT_EQ(reader.HeldBytes(), held);  // nor the long password, but its first 100 bytes
    EXPECT_EQ(sink.passwords[1], std::make_pair(std::string("password"), std::uint64_t{8}));
    EXPECT_EQ(sink.passwords.back(), std::make_pair(longPassword.substr(0, 100), std::uint64_t{longPassword.size()}));
}

TEST(CsvReader, BoundsARecordBeforeItsColumnsAreSet) {
    struct Case {
        std::string text;
        CsvReader::Overflow overflow;
    };
    const Case cases[] = {
        {std::string(99, 'a') + ",b,c\n", CsvReader::Overflow::None},
        {std::string(100, 'a') + ",b\n", CsvReader::Overflow::None},
        {std::string(101, 'a') + ",b\n", CsvReader::Overflow::Bytes},
        {"\"" + std::string(60, 'a') + "\n" + std::string(60, 'b') + "\"\n", CsvReader::Overflow::Bytes},
        {std::string(9, ',') + "\n", CsvReader::Overflow::None},
        {std::string(10, ',') + "\n", CsvReader::Overflow::Fields},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CsvCollector collector;
        CsvReader reader(collector);
        reader.SetRecordBounds(101, 10);
        reader.Feed(c.text.data(), c.text.size() - 1);  // all but the line end
        EXPECT_EQ(reader.RecordOverflow(), c.overflow);
        std::size_t kept = 0;
        reader.Feed("\n", 1);
        ASSERT_EQ(collector.read.records.size(), 1u);
        for (const std::string& field : collector.read.records[0].second) kept += field.size();
        EXPECT_LE(kept, 101u);
    }
}

// ------------------------------------------------ malformed records in exports

TEST(ExportMalformed, ReportedWithTheirLineAndTheRestIsRead) {
    const std::string text =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
        "\"G\",\"one\",\"u\",\"pw1\",\"\",\"\"\n"
        "\"G\",\"short\",\"u\",\"pw2\"\n"                             // 4 fields
        "\"G\",\"two\",\"u\",\"pw3\",\"\",\"notes\non two lines\"\n"  // lines 4-5
        "\"G\",\"bad\"x,\"u\",\"pw4\",\"\",\"\"\n"                    // text after a closing quote
        "\"G\",\"three\",\"u\",\"pw5\",\"\",\"\",\"extra\"\n"         // 7 fields
        "\"G\",\"four\",\"u\",\"pw6\",\"\",\"\"\n"
        "\"G\",\"open\",\"u\",\"pw7\",\"\",\"never closed\n";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.format, ExportFormat::KeePassXC);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("G/one", "u", "pw1", 2), Entry("G/two", "u", "pw3", 4),
                                                       Entry("G/four", "u", "pw6", 8)}));
    EXPECT_EQ(outcome.malformed, (std::vector<ReadMalformed>{{3, "4 fields where the header has 6"},
                                                             {6, AfterClosing},
                                                             {7, "7 fields where the header has 6"},
                                                             {9, StillOpen}}));
    EXPECT_EQ(outcome.recordLines, (std::vector<std::uint64_t>{2, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");
    ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
}

TEST(ExportMalformed, AForcedFormatWithABrokenHeaderIsRefused) {
    const ReadOutcome outcome = ReadExport("\"Group\"x,Title\nG,T\n", ExportFormat::KeePassXC);
    ASSERT_EQ(outcome.refusals.size(), 1u);
    EXPECT_EQ(outcome.refusals[0], std::string("1: the header is not a CSV record: ") + AfterClosing);
    EXPECT_TRUE(outcome.malformed.empty());
}

// -------------------------------------------------------- per-format details

TEST(ExportKeePass, DetectedFormatReadsBackslashEscapesAfterTheHeader) {
    const std::string text =
        "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\r\n"
        "\"a \\\"q\\\"\",\"u\\\\v\",\"\\\\\\\"\",\"\",\"c\\\"\r\n,\\\"\"\r\n";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.format, ExportFormat::KeePass);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("a \"q\"", "u\\v", "\\\"", 2)}));
    // Read as RFC 4180, the same record is malformed: KeePass's files need their own rules.
    const ReadOutcome asChrome = ReadExport("name,url,username,password\r\n\"a\\\"b\",u,v,w\r\n");
    EXPECT_EQ(asChrome.malformed.size(), 1u);
}

TEST(ExportBitwarden, CsvReadsOnlyLoginRows) {
    const std::string text =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        "F,,login,a,,,0,,u,pw1,\n"
        "F,,note,b,,,0,,u,pw2,\n"
        "F,,card,c,,,0,,u,pw3,\n"
        ",,LOGIN,d,,,0,,u,pw4,\n"
        ",,login,,,,0,,u,pw5,\n"
        ",,login,e,,,0,,u,,\n";
    EXPECT_EQ(ReadExport(text).entries, (std::vector<ReadEntry>{Entry("F/a", "u", "pw1", 2), Entry("d", "u", "pw4", 5),
                                                                Entry("line 6", "u", "pw5", 6)}));
    const std::string organisation =
        "collections,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        "\"Team,Ops\",login,db,,,0,,root,pw6,\n";
    EXPECT_EQ(ReadExport(organisation).entries, (std::vector<ReadEntry>{Entry("Team,Ops/db", "root", "pw6", 2)}));
}

std::string BitwardenItems(const std::string& items) { return R"({"encrypted": false, "items": [)" + items + "]}"; }

TEST(ExportBitwarden, JsonReadsLoginsWithTheirHistoryAndNothingElse) {
    const std::string text = R"({
  "encrypted": false,
  "folders": [{"id": "f", "name": "Folder"}, {"id": 5}, "odd"],
  "collections": [{"id": "c1", "organizationId": "o", "name": "Team"}, {"id": "c2", "name": "Ops"}],
  "items": [
    {"type": 1, "name": "a", "folderId": "f", "login": {"username": "u", "password": "pw1"},
     "passwordHistory": [{"password": "old1"}, {"password": ""}, {"password": null}, {"password": "old2"}]},
    {"type": 2, "name": "note", "notes": "pw-in-note", "secureNote": {"type": 0}},
    {"type": 3, "name": "card", "card": {"code": "123"}, "login": {"password": "not-a-login"}},
    {"type": 4, "name": "identity", "identity": {}},
    {"type": 1, "name": "b", "collectionIds": ["c1", "x", "c2"], "login": {"username": null, "password": "pw2"}},
    {"type": 1, "name": "c", "login": {"username": "u", "password": null},
     "passwordHistory": [{"lastUsedDate": "2020-01-01", "password": "old3"}]},
    {"type": 1, "name": "d", "folderId": "unknown", "login": null},
    {"type": 1, "name": "e"},
    {"type": "1", "name": "f", "login": {"password": "string-type"}},
    {"type": 1, "name": "", "login": {"password": "pw3"}}
  ]
})";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_TRUE(outcome.json);
    EXPECT_EQ(outcome.entries,
              (std::vector<ReadEntry>{Entry("Folder/a", "u", "pw1", 6), Entry("Folder/a", "u", "old1", 6, true),
                                      Entry("Folder/a", "u", "old2", 6, true), Entry("Team,Ops/b", "", "pw2", 11),
                                      Entry("c", "u", "old3", 12, true), Entry("line 17", "", "pw3", 17)}));
    EXPECT_TRUE(outcome.malformed.empty());
    EXPECT_TRUE(outcome.refusals.empty());
}

TEST(ExportBitwarden, JsonItemsOfTheWrongShapeAreMalformed) {
    const std::string text = BitwardenItems(
        "\n7,"
        "\n{\"type\": 1, \"name\": 5, \"login\": {\"password\": \"pw\"}},"
        "\n{\"type\": 1, \"login\": \"pw\"},"
        "\n{\"type\": 1, \"login\": {\"username\": [], \"password\": \"pw\"}},"
        "\n{\"type\": 1, \"login\": {\"password\": 12345678}},"
        "\n{\"type\": 1, \"login\": {\"password\": \"pw\"}, \"passwordHistory\": {}},"
        "\n{\"type\": 1, \"login\": {\"password\": \"pw\"}, \"passwordHistory\": [\"old\"]},"
        "\n{\"type\": 1, \"login\": {\"password\": \"pw\"}, \"passwordHistory\": [{\"password\": 1}]},"
        "\n{\"type\": 1, \"name\": \"fine\", \"login\": {\"password\": \"pw9\"}}\n");
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("fine", "", "pw9", 10)}));
    const std::vector<std::uint64_t> lines = {2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(outcome.malformed.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(outcome.malformed[i].line, lines[i]) << i;
    EXPECT_EQ(outcome.malformed[0].reason, "an item that is not a JSON object");
    EXPECT_EQ(outcome.malformed[4].reason, "a login item whose \"login.password\" is not a string");
    // No reason quotes a password.
    for (const ReadMalformed& malformed : outcome.malformed) EXPECT_EQ(malformed.reason.find("pw"), std::string::npos);
}

TEST(ExportBitwarden, JsonThatCannotBeReadIsRefused) {
    struct Case {
        std::string text;
        const char* reason;  // a part of the refusal
    };
    const Case cases[] = {
        {R"({"encrypted": true, "passwordProtected": true, "salt": "x", "data": "2.abc|def"})",
         "an encrypted export cannot be read: export the vault again from Bitwarden in the file format \"JSON\""},
        {R"({"encrypted": true, "encKeyValidation_DO_NOT_EDIT": "2.x", "items": [{"type": 1, "login": {"password": "2.enc"}}]})",
         "encrypted export"},
        {"{\"items\": [\n{\"type\": 1,\n \"login\": {\"password\": \"secret-pw\"\n}\n",
         "5: not valid JSON: export the vault again from Bitwarden; a list of passwords whose first line begins with { "
         "or [ is read with --format lines"},
        {"{\"items\": [{\"login\": {\"password\": \"secret-pw\x01\"}}]}", "1: not valid JSON"},
        {"{\"a\": 1}\n{\"b\": 2}", "2: not valid JSON"},
        {"{\"items\": [\n1 2]}", "2: not valid JSON"},
        {"{\"items\": [],\n \"x\": fals  e}", "2: not valid JSON"},
        {"{\"items\": [{\"type\": 1, \"login\": {\"password\": \"pw\"}, \"x\": tr\nue}]}", "1: not valid JSON"},
        {"{\"items\": [],\n \"x\": \"\\ud800\\q\"}", "2: not valid JSON"},
        {R"({"folders": []})", "not a Bitwarden export: the JSON document has no list \"items\""},
        {R"({"items": {}})", "not a Bitwarden export: the JSON document has no list \"items\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadOutcome outcome = ReadExport(c.text, ExportFormat::Bitwarden);
        EXPECT_TRUE(outcome.entries.empty());
        ASSERT_EQ(outcome.refusals.size(), 1u);
        EXPECT_NE(outcome.refusals[0].find(c.reason), std::string::npos) << outcome.refusals[0];
        EXPECT_EQ(outcome.refusals[0].find("secret-pw"), std::string::npos);
    }
    // A JSON array is no Bitwarden export.
    const ReadOutcome array = ReadExport(" [1, 2]", ExportFormat::Bitwarden);
    EXPECT_TRUE(array.json);
    EXPECT_EQ(array.refusals, std::vector<std::string>{"not a Bitwarden export: the JSON document is not an object"});
}

// A number is a number whatever its size, also past a double's range; only
// its value 1 makes an item a login, however it is written.
TEST(ExportBitwarden, JsonNumbersOfAnySizeAreNumbers) {
    struct Case {
        std::string type;
        bool login;
    };
    const Case cases[] = {
        {"1", true},
        {"1.0", true},
        {"10e-1", true},
        {"0.1E+1", true},
        {"1" + std::string(309, '0') + "e-309", true},
        {"0." + std::string(399, '0') + "1e400", true},
        {"2", false},
        {"1e400", false},
        {"-1e400", false},
        {"1E+999999999999999999999", false},
        {std::string(310, '9'), false},
        {std::string(310, '9') + ".5e-3", false},
        {"1e-400", false},
        {"0.0e99999", false},
        {"-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.substr(0, 40));
        // The number stands in the item, in a key not read, and at the very end.
        const std::string text = "{\"items\": [{\"type\": " + c.type + ", \"revisionDate\": " + c.type +
                                 ", \"name\": \"a\", \"login\": {\"password\": \"pw\"}}], \"n\": " + c.type + "}";
        const ReadOutcome outcome = ReadExport(text);
        EXPECT_EQ(outcome.refusals,
                  c.login ? std::vector<std::string>{}
                          : std::vector<std::string>{"no entries, only 1 non-login record (a note, a card, ...)"});
        EXPECT_EQ(outcome.entries.size(), c.login ? 1u : 0u);
        EXPECT_TRUE(outcome.malformed.empty());
        ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
    }
    // Still no number: refused where the lexer stops.
    for (const char* broken : {"1e", "1e+", "1e5e5", "1.e5", "-e5", "1e5.5"}) {
        SCOPED_TRACE(broken);
        const ReadOutcome outcome = ReadExport(std::string("{\"items\": [],\n \"n\": ") + broken + "}");
        ASSERT_EQ(outcome.refusals.size(), 1u);
        EXPECT_EQ(outcome.refusals[0].rfind("2: not valid JSON", 0), 0u) << outcome.refusals[0];
    }
}

// Of a key written twice the last counts, as JSON parsers read it.
TEST(ExportBitwarden, JsonKeysWrittenTwiceAreReadAsTheLast) {
    const std::string item = R"({"type": 1, "name": "b", "folderId": "f", "login": {"password": "pw-b"}})";
    struct Case {
        std::string text;
        std::vector<ReadEntry> entries;
        std::vector<std::string> refusals;
    };
    const Case cases[] = {
        {R"({"items": [], "items": [)" + item + "]}", {Entry("b", "", "pw-b", 1)}, {}},
        {R"({"items": [{"type": 2, "login": {"password": "note"}}], "items": [)" + item + "]}",
         {Entry("b", "", "pw-b", 1)},
         {}},
        {R"({"items": [)" + item + "], \"items\": null}",
         {Entry("b", "", "pw-b", 1)},
         {"1: not a Bitwarden export: a second \"items\", after the items of the first were read (a JSON parser "
          "reads only the last); export the vault again from Bitwarden"}},
        {R"({"items": [], "items": null})", {}, {"not a Bitwarden export: the JSON document has no list \"items\""}},
        // The first list's entries are out: the second cannot replace them.
        {R"({"items": [)" + item + "],\n\"items\": [" + item + "]}",
         {Entry("b", "", "pw-b", 1)},
         {"2: not a Bitwarden export: a second \"items\", after the items of the first were read (a JSON parser "
          "reads only the last); export the vault again from Bitwarden"}},
        {R"({"folders": [{"id": "f", "name": "F"}], "folders": [], "items": [)" + item + "]}",
         {Entry("b", "", "pw-b", 1)},
         {}},
        {R"({"folders": [], "folders": [{"id": "f", "name": "F"}], "items": [)" + item + "]}",
         {Entry("F/b", "", "pw-b", 1)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadOutcome outcome = ReadExport(c.text);
        EXPECT_EQ(outcome.entries, c.entries);
        EXPECT_EQ(outcome.refusals, c.refusals);
        ExpectSameInPieces(c.text, ExportFormat::Detect, "", outcome);
    }
}

TEST(ExportBitwarden, JsonItemLinesAreTheLinesOfTheirBraces) {
    // Each item's line is the line of its brace, whatever the strings,
    // nested lists and other "items" keys around it; a key is read as
    // decoded.
    const std::string text =
        "{\"items\": [{\"type\": 2}],\n"
        " \"folders\": [{\"id\": \"[{\\\"items\\\"\", \"name\": \"x\"}],\n"
        " \"items\": [\n"
        "  {\"type\": 1, \"name\": \"a ]}\", \"login\": {\"password\": \"pw1\"}, \"x\": [[{}], {\"items\": [1]}]},\n"
        "\n"
        "  {\"type\": 1, \"name\": \"b\", \"login\": {\"password\": \"pw2\"}}]}";
    EXPECT_EQ(ReadExport(text).entries,
              (std::vector<ReadEntry>{Entry("a ]}", "", "pw1", 4), Entry("b", "", "pw2", 6)}));
    const std::string escapedKey = "{\"it\\u0065ms\": [\n{\"type\": 1, \"login\": {\"password\": \"pw\"}}]}";
    EXPECT_EQ(ReadExport(escapedKey).entries, (std::vector<ReadEntry>{Entry("line 2", "", "pw", 2)}));
}

// Read as it comes, an export broken part of the way through gives the
// items before the break, then the refusal at its line; none of the way
// out for a file of passwords, which fails before any item.
TEST(ExportBitwarden, JsonBrokenPartOfTheWayIsRefusedAfterTheItemsBefore) {
    const std::string text =
        "{\"items\": [\n"
        "  {\"type\": 1, \"name\": \"a\", \"login\": {\"password\": \"pw1\"}},\n"
        "  {\"type\": 1, \"name\": 5, \"login\": {\"password\": \"pw2\"}},\n"
        "  {\"type\": 1, \"name\": \"c\", \"login\": {\"password\": \"pw3\"},\n";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_TRUE(outcome.json);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("a", "", "pw1", 2)}));
    EXPECT_EQ(outcome.malformed.size(), 1u);
    EXPECT_EQ(outcome.refusals, std::vector<std::string>{"5: not valid JSON; the items before this line were read"});
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");
    ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
}

// ------------------------------------------------------- Proton Pass JSON

// An item of Proton Pass's export: its data's metadata, type and content.
std::string ProtonItem(const std::string& title, const std::string& type, const std::string& content) {
    return R"({"itemId": "i", "data": {"metadata": {"name": )" + title + R"(, "note": "pw-in-note"}, "type": )" + type +
           R"(, "content": )" + content + R"(}, "state": 1})";
}

std::string ProtonVaults(const std::string& vaults) {
    return R"({"version": "1.21.2", "userId": "u", "encrypted": false, "vaults": )" + vaults + "}";
}

TEST(ExportProtonPass, JsonReadsTheLoginsOfEveryVault) {
    const std::string text = ProtonVaults(
        R"({
 "vault-one-id-longer-than-any-key-read==": {"name": "Personal", "display": {"name": "not this"}, "items": [
  )" +
        ProtonItem(R"("Mail")", R"("login")",
                   R"({"itemEmail": "a@example.org", "itemUsername": "", "password": "pw1", "urls": ["x"]})") +
        R"(,
  )" +
        ProtonItem(R"("Shop")", R"("login")",
                   R"({"itemEmail": "a@example.org", "itemUsername": "alice", "password": "pw2"})") +
        R"(,
  {"data": {"content": {"password": "pw3"}, "type": "login", "metadata": {"name": "Type last"}}, "state": 2},
  )" + ProtonItem(R"("Note")", R"("note")", R"({"password": "not-a-login"})") +
        R"(,
  )" + ProtonItem(R"("Alias")", R"("alias")", "{}") +
        R"(,
  )" + ProtonItem(R"("Card")", R"("creditCard")", R"({"number": "4111", "pin": "1234", "password": "card-pw"})") +
        R"(,
  )" + ProtonItem(R"("Old")", R"("login")", R"({"username": "old-user", "password": "pw4"})") +
        R"(,
  )" + ProtonItem(R"("No content")", R"("login")", "null") +
        R"(,
  )" + ProtonItem(R"("Empty")", R"("login")", R"({"itemUsername": "u", "password": ""})") +
        R"(,
  {"data": null}, {"state": 1},
  )" + ProtonItem(R"("Twice")", R"("login")", R"({"password": "first", "password": "pw5"})") +
        R"(
 ]},
 "v2": {"items": [)" +
        ProtonItem("null", R"("login")", R"({"itemUsername": "bob", "password": "pw6"})") + R"(], "name": "Late"},
 "v3": {"name": 7, "items": [)" +
        ProtonItem(R"("Nameless vault")", R"("login")", R"({"password": "pw7"})") + R"(]},
 "v4": {"name": "Empty", "items": null}
})");
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.format, ExportFormat::ProtonPassJson);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{
                                   Entry("Personal/Mail", "a@example.org", "pw1", 3),
                                   Entry("Personal/Shop", "alice", "pw2", 4), Entry("Personal/Type last", "", "pw3", 5),
                                   Entry("Personal/Old", "old-user", "pw4", 9), Entry("Personal/Twice", "", "pw5", 13),
                                   Entry("line 15", "bob", "pw6", 15), Entry("Nameless vault", "", "pw7", 16)}));
    EXPECT_TRUE(outcome.malformed.empty());
    EXPECT_TRUE(outcome.refusals.empty());
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");
    ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);

    // "vaults" may be a list; a vault's name is cut as any name.
    const std::string title(KeptNameBytes + 10, 'v');
    const std::string list = ProtonVaults(R"([{"name": ")" + title + R"(", "items": [)" +
                                          ProtonItem(R"("t")", R"("login")", R"({"password": "pw"})") + "]}]");
    const std::string cut = title.substr(0, KeptNameBytes) + CutMark;
    EXPECT_EQ(ReadExport(list).entries, (std::vector<ReadEntry>{Entry(cut, "", "pw", 1)}));
}

TEST(ExportProtonPass, JsonOfTheWrongShapeIsMalformed) {
    const std::string login = R"("login")";
    const std::string text = ProtonVaults(R"({"v1": {"name": "V", "items": [
)" + ProtonItem(R"("a")", login, R"({"password": "pw1"})") +
                                          R"(,
7,
{"data": "pw"},
{"data": {"type": "login", "metadata": [], "content": {"password": "pw"}}},
)" + ProtonItem("5", login, R"({"password": "pw"})") +
                                          R"(,
)" + ProtonItem(R"("b")", login, R"(["pw"])") +
                                          R"(,
)" + ProtonItem(R"("c")", login, R"({"itemEmail": 1, "password": "pw"})") +
                                          R"(,
)" + ProtonItem(R"("d")", login, R"({"password": 12345678})") +
                                          R"(,
)" + ProtonItem(R"("e")", login, R"({"password": "pw9"})") +
                                          R"(]},
"v2": "pw",
"v3": {"items": {"a": "pw"}}})");
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("V/a", "", "pw1", 2), Entry("V/e", "", "pw9", 10)}));
    const std::vector<ReadMalformed> malformed = {
        {3, "an item that is not a JSON object"},
        {4, "an item whose \"data\" is not an object"},
        {5, "a login item whose \"data.metadata\" is not an object"},
        {6, "a login item whose \"data.metadata.name\" is not a string"},
        {7, "a login item whose \"data.content\" is not an object"},
        {8, "a login item whose \"itemUsername\", \"itemEmail\" or \"username\" in \"data.content\" is not a string"},
        {9, "a login item whose \"data.content.password\" is not a string"},
        {11, "a vault that is not a JSON object, or whose \"items\" is not a list"},
        {12, "a vault that is not a JSON object, or whose \"items\" is not a list"}};
    EXPECT_EQ(outcome.malformed, malformed);
    EXPECT_TRUE(outcome.refusals.empty());
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");
    ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
}

// What cannot be read is refused with the way out, naming Proton Pass,
// never Bitwarden; an encrypted export wherever "encrypted" stands, after
// the entries of the items before it.
TEST(ExportProtonPass, JsonThatCannotBeReadIsRefused) {
    const std::string item = ProtonItem(R"("t")", R"("login")", R"({"password": "secret-pw"})");
    const std::string way =
        "an encrypted export cannot be read: export the data again from Proton Pass without "
        "encryption (no PGP passphrase), and audit the zip it saves as it is, or export CSV";
    struct Case {
        std::string text;
        ExportFormat forced;
        std::size_t entries;
        std::string refusal;
    };
    const Case cases[] = {
        {R"({"version": "1", "encrypted": true, "vaults": {"v": {"items": [)" + item + "]}}}", ExportFormat::Detect, 0,
         way},
        {R"({"version": "1", "vaults": {"v": {"items": [)" + item + R"(]}}, "encrypted": true})", ExportFormat::Detect,
         1, way},
        {"-----BEGIN PGP MESSAGE-----\r\n\r\nwy4ECQMI\r\n-----END PGP MESSAGE-----\r\n", ExportFormat::Lines, 0, way},
        {R"({"version": "1.21.2", "userId": "u"})", ExportFormat::Detect, 0,
         "not a Proton Pass export: the JSON document has no object \"vaults\""},
        {R"({"userId": "u", "vaults": "pw"})", ExportFormat::Detect, 0,
         "not a Proton Pass export: the JSON document has no object \"vaults\""},
        {"[]", ExportFormat::ProtonPass, 0, "not a Proton Pass export: the JSON document is not an object"},
        {"{\"vaults\": {\"v\": {\"items\": [\n" + item + ",\n" + item + "\n", ExportFormat::Detect, 2,
         "4: not valid JSON; the items before this line were read"},
        {"{\"vaults\": {\"v\": {\"items\": \n[}", ExportFormat::Detect, 0,
         "2: not valid JSON: export the vault again from Proton Pass; a list of passwords whose first line begins "
         "with { or [ is read with --format lines"},
        {R"({"vaults": )" + std::string(JsonDepthLimit, '[') + std::string(JsonDepthLimit, ']') + "}",
         ExportFormat::Detect, 0, "1: not a Proton Pass export: JSON nested more than 64 deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const ReadOutcome outcome = ReadExport(c.text, c.forced);
        EXPECT_EQ(outcome.entries.size(), c.entries);
        ASSERT_EQ(outcome.refusals.size(), 1u);
        EXPECT_NE(outcome.refusals[0].find(c.refusal), std::string::npos) << outcome.refusals[0];
        EXPECT_EQ(outcome.refusals[0].find("Bitwarden"), std::string::npos) << outcome.refusals[0];
        EXPECT_EQ(outcome.refusals[0].find("secret-pw"), std::string::npos);
        EXPECT_EQ(CheckExportOutcome(c.text, outcome), "");
        ExpectSameInPieces(c.text, c.forced, "", outcome);
    }
}

// ----------------------------------------------- Bitwarden JSON, hostile input

// The heap in use, as glibc counts it (small blocks and mapped ones); 0
// under AddressSanitizer, whose heap glibc does not see.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 0;
#endif
#endif
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A text made of parts, each repeated, handed out in pieces as it is made,
// never held whole; the heap in use is sampled at each piece.
class GeneratedSource final : public InputSource {
public:
    struct Part {
        std::string text;
        std::size_t times = 1;
    };

    GeneratedSource(const std::vector<Part>& parts, std::size_t pieceSize) : parts_(parts), pieceSize_(pieceSize) {}

    long Read(char* buffer, std::size_t size, std::string&) override {
        peak_ = std::max(peak_, HeapInUse());
        std::size_t count = 0;
        const std::size_t wanted = std::min(size, pieceSize_);
        while (count < wanted && part_ < parts_.size()) {
            const Part& part = parts_[part_];
            const std::size_t n = std::min(wanted - count, part.text.size() - offset_);
            std::copy_n(part.text.data() + offset_, n, buffer + count);
            count += n;
            offset_ += n;
            if (offset_ == part.text.size()) {
                offset_ = 0;
                if (++time_ >= part.times) {
                    time_ = 0;
                    ++part_;
                }
            }
        }
        return static_cast<long>(count);
    }
    std::size_t Peak() const { return peak_; }

private:
    const std::vector<Part>& parts_;
    std::size_t pieceSize_;
    std::size_t part_ = 0, time_ = 0, offset_ = 0;
    std::size_t peak_ = 0;
};

// Collects what a reading hands on, with each password's whole length.
class LengthsSink final : public ExportSink {
public:
    ReadOutcome outcome;
    std::vector<std::uint64_t> lengths;

    void Entry(const ExportEntry& entry) override {
        lengths.push_back(entry.passwordLength);
        collecting_.Entry(entry);
    }
    void Malformed(const Reason& reason) override { collecting_.Malformed(reason); }
    void NotLogin(std::uint64_t line) override { collecting_.NotLogin(line); }
    void Refused(const Reason& reason) override { collecting_.Refused(reason); }

private:
    CollectingSink collecting_{outcome};
};

// What the reader held at most beyond what it held before it began.
struct GeneratedRead {
    ReadOutcome outcome;
    std::vector<std::uint64_t> lengths;
    std::size_t held = 0;
};

GeneratedRead ReadGenerated(const std::vector<GeneratedSource::Part>& parts, std::size_t pieceSize) {
    GeneratedRead read;
    LengthsSink sink;
    sink.outcome.entries.reserve(16);
    sink.outcome.recordLines.reserve(16);
    sink.lengths.reserve(16);
    const std::size_t before = HeapInUse();
    {
        GeneratedSource source(parts, pieceSize);
        ExportReader reader(ExportFormat::Detect, "", sink);
        std::string error;
        reader.Read(source, error);
        read.held = source.Peak() > before ? source.Peak() - before : 0;
    }
    read.outcome = std::move(sink.outcome);
    read.lengths = std::move(sink.lengths);
    return read;
}

std::string LoginItem(const std::string& name, const std::string& password) {
    return "{\"type\": 1, \"name\": \"" + name + "\", \"login\": {\"password\": \"" + password + "\"}}";
}

// Texts, numbers, blanks and nesting of any size: each is read in memory
// that does not grow with it (what the reader and its parser hold stays
// under 1 MiB while 8 MiB go by), with the whole length of a password that
// was cut; a shape no export has is refused.
TEST(ExportBitwardenHostile, HugeValuesAreReadInSmallMemory) {
    constexpr std::size_t M = 8 << 20;
    const std::string start = "{\"items\": [\n";
    const std::string next = ",\n" + LoginItem("next", "pw") + "]}";
    const std::string cutName = std::string(KeptNameBytes, 'n') + CutMark;
    std::string escapedKept;  // é and 😀, as decoded
    while (escapedKept.size() < KeptPasswordBytes) escapedKept += "\xC3\xA9\xF0\x9F\x98\x80";
    escapedKept.resize(KeptPasswordBytes);
    std::vector<ReadEntry> formers = {Entry("a", "", "pw", 2)};
    formers.resize(1 + FormerPasswordsLimit, Entry("a", "", "old", 2, true));
    std::vector<std::uint64_t> formerLengths(formers.size(), 3);
    formerLengths[0] = 2;

    struct Case {
        const char* what;
        std::vector<GeneratedSource::Part> parts;
        std::vector<ReadEntry> entries;
        std::vector<std::uint64_t> lengths;
        std::vector<ReadMalformed> malformed;
        std::vector<std::string> refusals;
    };
    const Case cases[] = {
        {"a password of 8 MiB",
         {{start + R"({"type": 1, "name": "big", "login": {"password": ")"}, {"x", M}, {"\"}}" + next}},
         {Entry("big", "", std::string(KeptPasswordBytes, 'x'), 2), Entry("next", "", "pw", 3)},
         {M, 2},
         {},
         {}},
        {"a password of 8 MiB in escapes: é in 6 bytes, 😀 in 12",
         {{start + R"({"type": 1, "name": "big", "login": {"password": ")"},
          {"\\u00e9\\ud83d\\ude00", M / 18},
          {"\"}}" + next}},
         {Entry("big", "", escapedKept, 2), Entry("next", "", "pw", 3)},
         {M / 18 * 6, 2},
         {},
         {}},
        {"a name of 8 MiB",
         {{start + R"({"type": 1, "name": ")"}, {"n", M}, {R"(", "login": {"password": "pw1"}})" + next}},
         {Entry(cutName, "", "pw1", 2), Entry("next", "", "pw", 3)},
         {3, 2},
         {},
         {}},
        {"notes and a username of 8 MiB",
         {{start + R"({"type": 1, "name": "a", "notes": ")"},
          {"z", M},
          {R"(", "login": {"username": ")"},
          {"n", M},
          {R"(", "password": "pw1"}})" + next}},
         {Entry("a", cutName, "pw1", 2), Entry("next", "", "pw", 3)},
         {3, 2},
         {},
         {}},
        {"8 MiB of blanks between the items, 2 MiB of them line ends",
         {{start + LoginItem("a", "pw1")}, {" \r\n\t", M / 4}, {next}},
         {Entry("a", "", "pw1", 2), Entry("next", "", "pw", 3 + M / 4)},
         {3, 2},
         {},
         {}},
        {"a number of 8 MiB, and a type of 1.000…",
         {{start + R"({"revisionDate": 0.)"},
          {"5", M},
          {R"(, "type": 1.)"},
          {"0", M},
          {R"(, "name": "a", "login": {"password": "pw1"}})" + next}},
         {Entry("a", "", "pw1", 2), Entry("next", "", "pw", 3)},
         {3, 2},
         {},
         {}},
        {"150 former passwords: the first 100 kept",
         {{start + R"({"type": 1, "name": "a", "login": {"password": "pw"}, "passwordHistory": [)"},
          {R"({"password": "old"}, )", 149},
          {R"({"password": "last"}]}]})"}},
         formers,
         formerLengths,
         {{2, "a login item with more than 100 former passwords: the rest are not read"}},
         {}},
        {"8 MiB of lists without a text",
         {{start + LoginItem("a", "pw1") + ",\n" + R"({"fields": [)"}, {"[], ", M / 4}, {"[]]}" + next}},
         {Entry("a", "", "pw1", 2)},
         {3},
         {},
         {"3: not a Bitwarden export: more than 65536 bytes of JSON without a text or a number among them"}},
        {"lists nested 100 deep",
         {{start + LoginItem("a", "pw1") + ",\n{\"x\": "}, {"[", 100}, {"]", 100}, {"}" + next}},
         {Entry("a", "", "pw1", 2)},
         {3},
         {},
         {"3: not a Bitwarden export: JSON nested more than 64 deep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GeneratedRead read = ReadGenerated(c.parts, 1 << 16);
        EXPECT_LT(read.held, 1u << 20);
        std::vector<ReadEntry> entries = c.entries;  // with their whole lengths
        for (std::size_t i = 0; i < entries.size() && i < c.lengths.size(); ++i)
            entries[i].passwordLength = c.lengths[i];
        EXPECT_EQ(read.outcome.entries, entries);
        EXPECT_EQ(read.lengths, c.lengths);
        EXPECT_EQ(read.outcome.malformed, c.malformed);
        EXPECT_EQ(read.outcome.refusals, c.refusals);
        // In pieces of another size, the same.
        EXPECT_EQ(ReadGenerated(c.parts, 4093).outcome, read.outcome);
    }
}

// A text is handed to the parser up to JsonTokenBytes, cut before a
// character or escape that would pass them: whatever stands at the cut, the
// password keeps its first bytes and its whole length, and a fault past the
// cut still refuses the file, as in a text read whole.
TEST(ExportBitwardenHostile, TextsPastTheBoundKeepTheirLengthAndTheirFaults) {
    struct Unit {
        const char* written;
        const char* read;
    };
    const Unit units[] = {{"a", "a"},
                          {"\xC3\xA9", "\xC3\xA9"},
                          {"\xE2\x82\xAC", "\xE2\x82\xAC"},
                          {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                          {R"(\n)", "\n"},
                          {R"(\u00e9)", "\xC3\xA9"},
                          {R"(\u20AC)", "\xE2\x82\xAC"},
                          {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
                          {R"(\ud800)", "\xEF\xBF\xBD"},
                          {R"(\udc00x)", "\xEF\xBF\xBDx"}};
    for (const Unit& unit : units) {
        SCOPED_TRACE(unit.written);
        const std::size_t count = JsonTokenBytes / std::strlen(unit.written) + 7;
        std::string written, read;
        for (std::size_t i = 0; i < count; ++i) {
            written += unit.written;
            read += unit.read;
        }
        for (const char* after : {"", "\x01", "\xC3\x28", "\xED\xA0\x80", R"(\q)", R"(\u12G4)", R"(\ud800\u12)"}) {
            SCOPED_TRACE(testing::PrintToString(std::string(after)));
            const std::string text =
                BitwardenItems("\n" + LoginItem("a", written + after) + ",\n" + LoginItem("b", "pw"));
            const ReadOutcome outcome = ReadExport(text);
            if (*after == '\0') {
                ReadEntry cut = Entry("a", "", read.substr(0, KeptPasswordBytes), 2);
                cut.passwordLength = read.size();
                EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{cut, Entry("b", "", "pw", 3)}));
                const GeneratedRead lengths = ReadGenerated({{text}}, 1 << 16);
                EXPECT_EQ(lengths.lengths, (std::vector<std::uint64_t>{read.size(), 2}));
            } else {
                EXPECT_EQ(outcome.refusals,
                          std::vector<std::string>{
                              "2: not valid JSON: export the vault again from Bitwarden; a list of passwords whose "
                              "first line begins with { or [ is read with --format lines"});
            }
            ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
        }
    }
}

// An escape of a surrogate that is not half of a pair, as JavaScript's
// JSON.stringify writes a lone one, costs its string (U+FFFD there), never
// the file; a pair stays what it stands for.
TEST(ExportBitwardenHostile, LoneSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* written;
        std::string read;
    };
    const Case cases[] = {
        {R"(p\ud800w)", "p" + replacement + "w"},
        {R"(p\udc00w)", "p" + replacement + "w"},
        {R"(ab\uDBFF)", "ab" + replacement},
        {R"(\ud800\u0041)", replacement + "A"},
        {R"(\ud800\n)", replacement + "\n"},
        {R"(\ud800\\ud800)", replacement + "\\ud800"},
        {R"(\ud800\ud83d\ude00)", replacement + "\xF0\x9F\x98\x80"},
        {R"(\udc00\ud800x\udfff)", replacement + replacement + "x" + replacement},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\uD83D\uDE00\u00e9)", "\xF0\x9F\x98\x80\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string text = BitwardenItems("\n" + LoginItem("a", c.written) + ",\n" +
                                                LoginItem(std::string("n") + c.written, "pw") + "\n");
        const ReadOutcome outcome = ReadExport(text);
        EXPECT_EQ(outcome.entries,
                  (std::vector<ReadEntry>{Entry("a", "", c.read, 2), Entry("n" + c.read, "", "pw", 3)}));
        EXPECT_TRUE(outcome.refusals.empty());
        ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
    }
    // In a key, a folder's name, anywhere: the rest of the file is read.
    const std::string text = R"({"folders": [{"id": "f", "name": "F\udfff"}], "x\ud800": 1,
 "items": [{"type": 1, "name": "a", "folderId": "f", "login": {"password": "pw"}}]})";
    EXPECT_EQ(ReadExport(text).entries, (std::vector<ReadEntry>{Entry("F" + replacement + "/a", "", "pw", 2)}));
}

// Bitwarden writes folders and collections before the items; items before
// them are named without them.
TEST(ExportBitwardenHostile, ItemsBeforeFoldersAreNamedWithoutThem) {
    const std::string text = R"({"items": [{"type": 1, "name": "a", "folderId": "f", "collectionIds": ["c"],
   "login": {"password": "pw1"}}],
 "folders": [{"id": "f", "name": "Folder"}],
 "collections": [{"id": "c", "name": "Team"}]})";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("a", "", "pw1", 1)}));
    EXPECT_TRUE(outcome.refusals.empty());
}

// The names of folders are held up to JsonNamesLimit of them, each cut at
// KeptNameBytes, their ids at KeptIdBytes: a few MiB at most; past that, a
// folder is reported once and its items are named without it.
TEST(ExportBitwardenHostile, FoldersPastTheLimitAreReportedOnce) {
    const std::string filler(2 * KeptNameBytes, 'f');
    auto idOf = [&filler](std::size_t i) { return std::to_string(i) + filler; };
    auto nameOf = [&filler](std::size_t i) { return "F" + std::to_string(i) + filler; };
    std::vector<GeneratedSource::Part> parts = {{"{\"folders\": [\n"}};
    for (std::size_t i = 0; i <= JsonNamesLimit; ++i)
        parts.push_back({R"({"id": ")" + idOf(i) + R"(", "name": ")" + nameOf(i) + "\"},\n"});
    // Ids that differ only past their first KeptIdBytes are one id.
    parts.push_back({R"({"id": "last", "name": "Last"}],
 "items": [{"type": 1, "name": "a", "folderId": ")" +
                     idOf(0).substr(0, KeptIdBytes) + R"(x",
            "login": {"password": "pw1"}},
           {"type": 1, "name": "b", "folderId": "last", "login": {"password": "pw2"}}]})"});
    const GeneratedRead read = ReadGenerated(parts, 1 << 16);
    EXPECT_LT(read.held, 5u << 20);
    std::string folder0 = nameOf(0) + "/a";
    CutToLimit(folder0, KeptNameBytes);
    EXPECT_EQ(read.outcome.entries, (std::vector<ReadEntry>{Entry(folder0, "", "pw1", JsonNamesLimit + 4),
                                                            Entry("b", "", "pw2", JsonNamesLimit + 6)}));
    EXPECT_EQ(read.outcome.malformed,
              (std::vector<ReadMalformed>{{JsonNamesLimit + 2,
                                           "more than 10000 folders and collections: the items in this one and "
                                           "the rest are named without them"}}));
    EXPECT_TRUE(read.outcome.refusals.empty());
}

// An export of any number of items is read one item at a time: what the
// reader holds does not grow with them.
TEST(ExportBitwardenHostile, AnExportIsReadItemByItem) {
    constexpr std::size_t Items = 40000;
    class Counting final : public ExportSink {
    public:
        std::uint64_t entries = 0, history = 0, notLogins = 0, lastLine = 0;
        bool named = true;
        void Entry(const ExportEntry& entry) override {
            ++(entry.history ? history : entries);
            lastLine = entry.line;
            named = named && entry.entry == "Work/Mail";
        }
        void Malformed(const Reason&) override { named = false; }
        void NotLogin(std::uint64_t) override { ++notLogins; }
        void Refused(const Reason&) override { named = false; }
    };
    const std::string item = R"(
    {"passwordHistory": [{"lastUsedDate": "2024-01-01T00:00:00.000Z", "password": "former-password"}],
     "id": "6a1c0e2f-1b1e-4a9e-8a55-0c2a1f9d3b10", "organizationId": null, "folderId": "f", "type": 1,
     "name": "Mail", "notes": "notes that run on and on", "favorite": false,
     "login": {"uris": [{"match": null, "uri": "https://mail.example.org"}], "username": "alice",
               "password": "EltxuXcvp5GNqzdj", "totp": null}, "collectionIds": null},)";
    const std::vector<GeneratedSource::Part> parts = {
        {R"({"encrypted": false, "folders": [{"id": "f", "name": "Work"}], "items": [)"},
        {item, Items},
        {R"({"type": 2}]})"}};
    Counting sink;
    const std::size_t before = HeapInUse();
    GeneratedSource source(parts, 1 << 16);
    ExportReader reader(ExportFormat::Detect, "", sink);
    std::string error;
    EXPECT_EQ(reader.Read(source, error), ExportReader::Outcome::Read);
    EXPECT_EQ(sink.entries, Items);
    EXPECT_EQ(sink.history, Items);
    EXPECT_EQ(sink.notLogins, 1u);
    EXPECT_EQ(sink.lastLine, 1 + 5 * (Items - 1) + 1);
    EXPECT_TRUE(sink.named);
    EXPECT_LT(source.Peak() - std::min(source.Peak(), before), 256u << 10) << Items * item.size() << " bytes read";
}

TEST(ExportChrome, ReportsEachNameUsernameAndPasswordOnce) {
    const std::string text =
        "name,url,username,password,note\n"
        "a.com,https://a.com/,u,pw,\n"
        "b.com,https://b.com/,u,pw,\n"          // another name
        "a.com,https://m.a.com/,v,pw,\n"        // another username
        "a.com,https://a.com/,u,pw2,\n"         // another password
        "a.com,android://x@com.a/,u,pw,note\n"  // a repeat, further down
        "b.com,https://login.b.com/,u,pw,\n"    // a repeat
        "a.co,m,\"u,\",pw,x\n"                  // the same bytes, run together, as the next
        "a.co,m,u,\",pw\",x\n";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("a.com", "u", "pw", 2), Entry("b.com", "u", "pw", 3),
                                                       Entry("a.com", "v", "pw", 4), Entry("a.com", "u", "pw2", 5),
                                                       Entry("a.co", "u,", "pw", 8), Entry("a.co", "u", ",pw", 9)}));
    // Other formats keep repeated rows: only Chrome writes them on purpose.
    const std::string apple = "Title,URL,Username,Password,Notes,OTPAuth\nt,u,v,pw,,\nt,u,v,pw,,\n";
    EXPECT_EQ(ReadExport(apple).entries.size(), 2u);
}

TEST(ExportLastPass, TriesTheDecodedPasswordAsWell) {
    struct Case {
        const char* written;
        const char* alternative;  // empty when there is none
    };
    const Case cases[] = {
        {"a&amp;b", "a&b"},
        {"&lt;&gt;&amp;", "<>&"},
        {"x&amp;lt;y", "x&lt;y"},
        {"&amp;&amp;", "&&"},
        {"a&b", ""},
        {"&amp", ""},
        {"&quot;x&#39;", ""},
        {"&AMP;", ""},
        {"&&gt;", "&>"},
        {"plain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string text =
            std::string("url,username,password,totp,extra,name,grouping,fav\nu,n,\"") + c.written + "\",,,N,G,0\n";
        const ReadOutcome outcome = ReadExport(text);
        ASSERT_EQ(outcome.entries.size(), 1u);
        EXPECT_EQ(outcome.entries[0].password, c.written);
        EXPECT_EQ(outcome.entries[0].alternative, c.alternative);
    }
}

// Keeper writes no header: its export is read by position when its format
// is given, and refused with that way out when it is not.
TEST(ExportKeeper, ReadByPositionOnlyWhenGiven) {
    const std::string records =
        "Personal,Mail,alice,pw1,https://x,,\n"
        "Work,VPN,bob,pw2,https://y,\"Token, \"\"top\"\" drawer\",Team#edit\n";
    struct Case {
        const char* what;
        std::string text;
        ExportFormat format;
        std::string column;
        std::vector<std::string> passwords;
        std::vector<std::uint64_t> malformedLines;
        std::string refusal;  // a part of it, or empty
    };
    const Case cases[] = {
        {"detected: no header",
         records,
         ExportFormat::Detect,
         "",
         {},
         {},
         "1: no header: the first line names no column"},
        {"detected: custom fields make the widths differ",
         "Personal,Mail,alice,pw1,https://x,,,PIN,1234\nWork,VPN,bob,pw2,https://y,,\nW,T,u,pw3,h,n,s,a,b,c,d\n",
         ExportFormat::Detect,
         "",
         {},
         {},
         "1: the first line is no header this program knows"},
        // A folder named as a column a header may have: a header without a password column.
        {"detected: a field named as a column",
         "Email,Mail,alice,pw1,https://x,,\n",
         ExportFormat::Detect,
         "",
         {},
         {},
         "1: a CSV export with email and 6 other columns; none names a password"},
        {"detected: notes over lines",
         "E,Mail,alice,pw1,h,\"one\ntwo\",\nW,VPN,bob,pw2,h,,\n",
         ExportFormat::Detect,
         "",
         {},
         {},
         "1: the first line is not a CSV header"},
        {"given", records, ExportFormat::Keeper, "", {"pw1", "pw2"}, {}, ""},
        // Custom fields, as pairs of a name and a value, are never read.
        {"custom fields", "E,Mail,alice,pw1,h,,,Password,pw9,PIN,1234\n", ExportFormat::Keeper, "", {"pw1"}, {}, ""},
        {"re-saved by Excel with ';'", "E;Mail;alice;\"p,w\";h;;\r\n", ExportFormat::Keeper, "", {"p,w"}, {}, ""},
        {"a record too narrow", "E,Mail,alice,pw1,h,\nW,VPN,bob,pw2,h,,\n", ExportFormat::Keeper, "", {"pw2"}, {1}, ""},
        {"another manager's header",
         "name,url,username,password\nn,https://x,u,pw\n",
         ExportFormat::Keeper,
         "",
         {},
         {},
         "1: this is the header of a Chrome or Edge CSV export, not of a Keeper CSV one"},
        {"another manager's header as wide",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password\n",
         ExportFormat::Keeper,
         "",
         {},
         {},
         "1: this is the header of a Bitwarden CSV export, not of a Keeper CSV one"},
        {"a column given",
         records,
         ExportFormat::Keeper,
         "notes",
         {},
         {},
         "a column name does not apply to Keeper CSV, which has no header: leave out --column"},
        // Given another format, a file without a header names Keeper's.
        {"another format given",
         records,
         ExportFormat::Chrome,
         "",
         {},
         {},
         "1: no header: the first line names no column of a password manager's export, and the file holds records "
         "of 7 fields; a CSV export without a header is read only with --format keeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome outcome = ReadExport(c.text, c.format, c.column);
        std::vector<std::string> passwords;
        for (const ReadEntry& entry : outcome.entries) passwords.push_back(entry.password);
        EXPECT_EQ(passwords, c.passwords);
        std::vector<std::uint64_t> malformedLines;
        for (const ReadMalformed& malformed : outcome.malformed) malformedLines.push_back(malformed.line);
        EXPECT_EQ(malformedLines, c.malformedLines);
        if (c.refusal.empty()) {
            EXPECT_TRUE(outcome.refusals.empty()) << outcome.refusals[0];
            EXPECT_EQ(outcome.format, ExportFormat::Keeper);
        } else {
            ASSERT_EQ(outcome.refusals.size(), 1u);
            EXPECT_NE(outcome.refusals[0].find(c.refusal), std::string::npos) << outcome.refusals[0];
            // Whatever the refusal, a first line that is no header names the way out.
            if (c.format == ExportFormat::Detect) {
                EXPECT_NE(outcome.refusals[0].find("read only with --format keeper"), std::string::npos)
                    << outcome.refusals[0];
            }
        }
        EXPECT_EQ(CheckExportOutcome(c.text, outcome), "");
        ExpectSameInPieces(c.text, c.format, c.column, outcome);
    }
    const ReadOutcome narrow = ReadExport("E,Mail,alice,pw1,h\n", ExportFormat::Keeper);
    ASSERT_EQ(narrow.malformed.size(), 1u);
    EXPECT_EQ(narrow.malformed[0].reason, "5 fields where a Keeper CSV record has at least 7");
}

// Zoho Vault keeps the username and the password as lines of one cell.
TEST(ExportZohoVault, ReadsThePasswordLineOfSecretData) {
    const std::string header = "Password Name,Password URL,SecretData,Notes,CustomData\n";
    const std::string far(70000, 'x');  // past the 64 KiB kept of the cell
    struct Case {
        const char* what;
        std::string secretData;          // as it stands in the file
        std::string password, username;  // empty: no entry
        bool malformed;
    };
    const Case cases[] = {
        {"two lines", "\"User Name:alice\nPassword:pw1\"", "pw1", "alice", false},
        {"CR LF, labels in any case, other lines", "\"Note:x\r\nuser name:bob\r\nPASSWORD:p,w\r\nSecretType:Web\"",
         "p,w", "bob", false},
        {"a longer label is another", "\"Password Hint:pet\nPassword:pw2\"", "pw2", "", false},
        {"the first password line", "\"Password:pw3\nPassword:pw4\"", "pw3", "", false},
        {"a colon in the password", "\"Password::pw:5 \"", ":pw:5 ", "", false},
        {"no password line", "\"Card Number:4111\nPIN:4321\"", "", "", false},
        {"an empty password", "\"User Name:carol\nPassword:\"", "", "", false},
        {"the password line first in a long cell", "\"Password:pw6\nNote:" + far + "\"", "pw6", "", false},
        {"the password line past 64 KiB", "\"Note:" + far + "\nPassword:pw7\"", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = header + "Mail,https://x," + c.secretData + ",Password:notes9,Password:custom9\n";
        const ReadOutcome outcome = ReadExport(text);
        EXPECT_EQ(outcome.format, ExportFormat::ZohoVault);
        if (c.malformed) {
            ASSERT_EQ(outcome.malformed.size(), 1u);
            EXPECT_EQ(outcome.malformed[0].reason,
                      "a \"secretdata\" field longer than 64 KiB whose password line does not end within them");
            continue;
        }
        EXPECT_TRUE(outcome.malformed.empty());
        if (c.password.empty()) {
            EXPECT_TRUE(outcome.entries.empty());
            continue;
        }
        ASSERT_EQ(outcome.entries.size(), 1u);
        EXPECT_EQ(outcome.entries[0], Entry("Mail", c.username, c.password, 2));
        if (text.size() < 1000) ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
    }
}

// Excel on a Chinese Windows writes the header in GBK too: its names are
// decoded as the entries' are before they are matched.
TEST(ExportEncoding, AHeaderInACodePageIsMatchedAsItsText) {
    const std::string gbk = ReadFixture("gbk-excel.csv");
    ASSERT_FALSE(IsValidUtf8(gbk));
    for (const NameEncoding encoding : {NameEncoding::Auto, NameEncoding::Gb18030}) {
        const ReadOutcome column = ReadExport(gbk, ExportFormat::Detect, "密码", {}, encoding);
        EXPECT_EQ(column.format, ExportFormat::Column);
        ASSERT_EQ(column.entries.size(), 5u);
        EXPECT_EQ(column.entries[0].password, "VEtAKcwS14O7");
        EXPECT_EQ(ReadExport(gbk, ExportFormat::Detect, {}, {}, encoding).format, ExportFormat::PasswordColumn);
    }
    // Read as another code page, the header names nothing; it is counted, never shown.
    const ReadOutcome latin = ReadExport(gbk, ExportFormat::Detect, {}, {}, NameEncoding::Windows1252);
    ASSERT_EQ(latin.refusals.size(), 1u);
    EXPECT_NE(latin.refusals[0].find("1: no header: the first line names no column of a password manager's export, "
                                     "and the file holds records of 4 fields"),
              std::string::npos)
        << latin.refusals[0];
    // A header without a password column shows the names it knows, in UTF-8.
    const std::string noPassword = std::string("\xB1\xEA\xCC\xE2,\xD3\xC3\xBB\xA7\xC3\xFB,\xCD\xF8\xD6\xB7\r\n") +
                                   "\xD3\xCA\xCF\xE4,alice,https://x\r\n";
    const ReadOutcome refused = ReadExport(noPassword);
    ASSERT_EQ(refused.refusals.size(), 1u);
    EXPECT_NE(refused.refusals[0].find("1: a CSV export with 标题, 用户名, 网址; none names a password"),
              std::string::npos)
        << refused.refusals[0];
    // A byte that decodes to nothing is U+FFFD in a name, never another character.
    const ReadOutcome replaced = ReadExport(std::string("\xC3\xDC\xC2\xEB,\xB1\xEA\xCC\xE2\n\x70\x77,\x80\xFF\n"));
    ASSERT_EQ(replaced.entries.size(), 1u);
    EXPECT_EQ(replaced.entries[0].entry, "\u20AC\uFFFD");
}

// ------------------------------------------------------------ KeePass XML

// The first four lines of a KeePass XML export, up to Root.
const std::string XmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<KeePassFile>\n"
    "<Meta><Generator>KeePassXC</Generator></Meta>\n<Root>\n";
const std::string XmlTail = "</Root>\n</KeePassFile>\n";

// A KeePass XML export with the given markup inside Root, from line 5 on.
std::string KeePassXml(const std::string& root) { return XmlHead + root + XmlTail; }

// An Entry's String.
std::string XmlString(const std::string& key, const std::string& value) {
    return "<String><Key>" + key + "</Key><Value>" + value + "</Value></String>";
}

std::string XmlEntry(const std::string& strings) { return "<Entry>" + strings + "</Entry>"; }

ReadEntry LongEntry(std::string entry, std::string password, std::uint64_t length, std::uint64_t line, bool history) {
    return ReadEntry{std::move(entry), "", std::move(password), "", line, history, length};
}

TEST(ExportKeePassXml, ReadsEachEntryOfEachGroupWithItsFormerPasswords) {
    const std::string longA = std::string(64, 'A') + "x" + std::string(5, 'z');
    const std::string longB = std::string(64, 'A') + "y" + std::string(5, 'z');  // differs only past the kept bytes
    const std::string text =
        KeePassXml("<Group><Name>Root</Name>\n" +
                   XmlEntry(XmlString("Title", "Mail") + XmlString("UserName", "bob") + XmlString("Password", "pw1") +
                            "<History>\n" +  // line 6
                            XmlEntry(XmlString("UserName", "old") + XmlString("Password", "pw0")) + "\n" +
                            XmlEntry(XmlString("Password", "pw0")) + "\n" +  // a repeat
                            XmlEntry(XmlString("Password", "pw1")) + "\n" +  // the current password
                            XmlEntry(XmlString("Password", longA)) + "\n" + XmlEntry(XmlString("Password", longB)) +
                            "\n" + XmlEntry(XmlString("Password", longA)) + "\n" +  // a repeat of a long one
                            XmlEntry(XmlString("Password", "")) + "\n" + "</History>") +
                   "\n" +
                   XmlEntry(XmlString("Title", "") + XmlString("Password", "pw2") + XmlString("Notes", "notes-pw") +
                            XmlString("PIN", "pin-pw") + XmlString("URL", "url-pw")) +
                   "\n"  // line 15
                   "<Group><Name>A &amp; B</Name><Group><Name></Name>" +
                   XmlEntry(XmlString("Title", "T") + XmlString("Password", "pw3")) + "</Group></Group>\n" +
                   XmlEntry("<Unknown><String><Key>Password</Key><Value>hidden</Value></String></Unknown>" +
                            XmlString("Password", "<![CDATA[a<b&c]]>&#x41;&#66;") + XmlString("Title", "Late")) +
                   "\n</Group>\n"
                   "<Group><Name></Name>" +
                   XmlEntry(XmlString("Password", "pw4")) + "</Group>\n<DeletedObjects/>\n");
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.format, ExportFormat::KeePassXml);
    EXPECT_EQ(outcome.entries,
              (std::vector<ReadEntry>{Entry("Root/Mail", "bob", "pw1", 6), Entry("Root/Mail", "old", "pw0", 7, true),
                                      LongEntry("Root/Mail", longA.substr(0, 64), 70, 10, true),
                                      LongEntry("Root/Mail", longB.substr(0, 64), 70, 11, true),
                                      Entry("Root/", "", "pw2", 15), Entry("Root/A & B//T", "", "pw3", 16),
                                      Entry("Root/Late", "", "a<b&cAB", 17), Entry("line 19", "", "pw4", 19)}));
    EXPECT_TRUE(outcome.malformed.empty());
    EXPECT_TRUE(outcome.refusals.empty());
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");
    ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
}

// KeePass keeps a copy of the entry at each edit: each former password is
// listed once, however many copies lie between its repeats; past 100
// different ones, the entry is reported once and the rest are not listed.
TEST(ExportKeePassXml, ListsEachFormerPasswordOnce) {
    const auto history = [](std::size_t count) {
        std::string formers;
        for (std::size_t n = 0; n < count; ++n) formers += XmlEntry(XmlString("Password", "old" + std::to_string(n)));
        return formers;
    };
    const auto exportOf = [](const std::string& formers) {
        return KeePassXml(
            "<Group><Name>Root</Name>" +
            XmlEntry(XmlString("Title", "Mail") + XmlString("Password", "pw") + "<History>" + formers + "</History>") +
            "</Group>");
    };
    const auto formersOf = [](const ReadOutcome& outcome) {
        std::vector<std::string> passwords;
        for (const ReadEntry& entry : outcome.entries)
            if (entry.history) passwords.push_back(entry.password);
        return passwords;
    };
    std::vector<std::string> forty;
    for (std::size_t n = 0; n < 40; ++n) forty.push_back("old" + std::to_string(n));
    const ReadOutcome repeated = ReadExport(exportOf(history(40) + history(40)));
    EXPECT_EQ(formersOf(repeated), forty);
    EXPECT_TRUE(repeated.malformed.empty());

    const ReadOutcome many = ReadExport(exportOf(history(102) + history(1)));
    EXPECT_EQ(formersOf(many).size(), 100u);
    EXPECT_EQ(many.malformed,
              (std::vector<ReadMalformed>{
                  {5, "an entry with more than 100 different former passwords: the rest are not read"}}));
}

TEST(ExportKeePassXml, CutsLongNamesAtACharacterAndKeepsAPasswordsFirstBytes) {
    std::string e200, e127, e125;
    for (int i = 0; i < 200; ++i) e200 += "\u00e9";
    for (int i = 0; i < 127; ++i) e127 += "\u00e9";
    for (int i = 0; i < 125; ++i) e125 += "\u00e9";
    const std::string password(100000, 'p');
    const std::string text = KeePassXml(
        "<Group><Name>Root</Name>\n" +
        XmlEntry(XmlString("Title", e200) + XmlString("UserName", "x" + e200) + XmlString("Password", password)) +
        "</Group>\n");
    const ReadOutcome outcome = ReadExport(text);
    ASSERT_EQ(outcome.entries.size(), 1u);
    const ReadEntry& entry = outcome.entries[0];
    // "Root/" and 251 bytes: the 126th "é" is cut in two, so it goes.
    EXPECT_EQ(entry.entry, "Root/" + e125 + "\u2026");
    EXPECT_EQ(entry.username, "x" + e127 + "\u2026");
    EXPECT_EQ(entry.password, password.substr(0, KeptPasswordBytes));
    EXPECT_EQ(entry.passwordLength, password.size());
    EXPECT_EQ(ReadExport(text, ExportFormat::Detect, "", RandomPieceSizes(text.size(), 3, 4000)), outcome);
}

const char* const Encrypted =
    "an encrypted value (marked Protected): this is the XML inside a KeePass database, not an export; export the "
    "database from KeePassXC or KeePass as XML or CSV";
const char* const NotKeePass = "an XML file that is not a KeePass export";
const char* const LongMarkup =
    "a piece of markup (a tag, a comment, a reference) longer than 64 KiB, which no KeePass export has";

std::string Nested(int depth, const std::string& inside) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<Group><Name>g</Name>";
    text += inside;
    for (int i = 0; i < depth; ++i) text += "</Group>";
    return text;
}

TEST(ExportKeePassXml, RefusesOrStopsAtWhatNoKeePassExportHolds) {
    const std::string one = XmlEntry(XmlString("Title", "T") + XmlString("Password", "pw1"));
    const std::string two = XmlEntry(XmlString("Title", "U") + XmlString("Password", "pw2"));
    const std::string protectedValue =
        XmlEntry("<String><Key>Password</Key><Value Protected=\"True\">cGFzc3dvcmQ=</Value></String>");
    std::string names = "<Meta>";
    for (int i = 0; i < 1100; ++i) names += "<n" + std::to_string(i) + "/>";
    names += "</Meta>";
    struct Case {
        const char* name;
        std::string text;
        std::vector<ReadEntry> entries;
        std::vector<ReadMalformed> malformed;
        std::vector<std::string> refusals;
    };
    const Case cases[] = {
        {"another XML document",
         "<?xml version=\"1.0\"?>\n<html><body>" + one + "</body></html>\n",
         {},
         {},
         {NotKeePass}},
        {"a document type declaration, its entities unused",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE KeePassFile [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>\n"
         "<KeePassFile><Root><Group>" +
             one + "</Group></Root></KeePassFile>",
         {},
         {},
         {std::string(NotKeePass) + ": it has a document type declaration, which KeePass never writes"}},
        {"an external entity",
         "<!DOCTYPE KeePassFile SYSTEM \"file:///etc/passwd\">\n<KeePassFile>&x;</KeePassFile>",
         {},
         {},
         {std::string(NotKeePass) + ": it has a document type declaration, which KeePass never writes"}},
        {"an encrypted value: the XML inside a .kdbx",
         KeePassXml("<Group>\n" + protectedValue + "</Group>\n"),
         {},
         {},
         {std::string("6: ") + Encrypted}},
        {"an encrypted value after an entry",
         KeePassXml("<Group>\n" + one + "\n" + protectedValue + "\n" + two + "</Group>\n"),
         {Entry("T", "", "pw1", 6)},
         {{7, Encrypted}},
         {}},
        {"values kept in memory protected, and not protected",
         KeePassXml("<Group>" +
                    XmlEntry("<String><Key>Password</Key><Value ProtectInMemory=\"True\">pw1</Value>"
                             "</String><String><Key>Title</Key><Value Protected=\"False\">T</Value>"
                             "</String>") +
                    "</Group>\n"),
         {Entry("T", "", "pw1", 5)},
         {},
         {}},
        {"a mismatched tag after an entry",
         KeePassXml("<Group>\n" + one + "\n" + XmlEntry(XmlString("Password", "pw2") + "</Strin>") + "\n" + two +
                    "</Group>\n"),
         {Entry("T", "", "pw1", 6)},
         {{7, "not well-formed XML: mismatched tag"}},
         {}},
        {"cut short inside an entry",
         XmlHead + "<Group>\n" + one + "\n" + two.substr(0, 40),
         {Entry("T", "", "pw1", 6)},
         {{7, "not well-formed XML: unclosed token"}},
         {}},
        {"an undefined entity",
         KeePassXml("<Group>\n" + one + "&nbsp;\n</Group>\n"),
         {Entry("T", "", "pw1", 6)},
         {{6, "not well-formed XML: undefined entity"}},
         {}},
        {"markup after the document",
         KeePassXml("<Group>\n" + one + "</Group>\n") + "<KeePassFile/>\n",
         {Entry("T", "", "pw1", 6)},
         {{9, "not well-formed XML: junk after document element"}},
         {}},
        // expat names this by how much of it has arrived: the same in pieces.
        {"a name after the document",
         KeePassXml("<Group>\n" + one + "</Group>\n") + "Title<",
         {Entry("T", "", "pw1", 6)},
         {{9, "not well-formed XML: junk after document element"}},
         {}},
        {"groups nested deeper than 1024 elements",
         KeePassXml("\n" + Nested(1100, one) + "\n"),
         {},
         {},
         {"6: elements nested deeper than 1024, which no KeePass export has"}},
        {"a tag longer than 64 KiB",
         KeePassXml("<Group>\n" + one + "\n<Entry Note=\"" + std::string(70000, 'n') + "\">" + "</Entry></Group>\n"),
         {Entry("T", "", "pw1", 6)},
         {{7, LongMarkup}},
         {}},
        {"a comment longer than 64 KiB",
         KeePassXml("<!--" + std::string(70000, 'c') + "-->\n"),
         {},
         {},
         {std::string("5: ") + LongMarkup}},
        {"a character reference longer than 64 KiB",
         KeePassXml("<Group>" + XmlEntry(XmlString("Password", "&#" + std::string(70000, '0') + "65;")) + "</Group>"),
         {},
         {},
         {std::string("5: ") + LongMarkup}},
        {"an element name longer than 256 bytes",
         KeePassXml("<" + std::string(300, 'n') + "/>\n"),
         {},
         {},
         {"5: an element or attribute name longer than 256 bytes, which no KeePass export has"}},
        {"more than 1024 different names",
         "<KeePassFile>\n" + names + "\n</KeePassFile>",
         {},
         {},
         {"2: more than 1024 different element and attribute names, which no KeePass export has"}},
        {"a Value before its Key, and a field after the History, once for each entry",
         KeePassXml("<Group>\n" +
                    XmlEntry(XmlString("Title", "T") + "<String><Value>pw0</Value><Key>Password</Key></String>\n"
                                                       "<String><Value>u</Value><Key>UserName</Key></String>") +
                    "\n" +
                    XmlEntry(XmlString("Title", "U") + XmlString("Password", "pw2") + "<History/>\n" +
                             XmlString("Password", "pw3") + XmlString("UserName", "v")) +
                    "\n" + one + "</Group>\n"),
         {Entry("U", "", "pw2", 8), Entry("T", "", "pw1", 10)},
         {{6, "a field whose Value comes before its Key, which KeePass never writes"},
          {9, "a field after the entry's History, which KeePass writes last"}},
         {}},
        {"a byte-order mark, CR LF, and another encoding declared",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<KeePassFile><Root>\r\n<Group>\r\n" +
             XmlEntry(XmlString("Title", "Caf\u00e9") + XmlString("Password", "a\r\nb")) +
             "</Group></Root></KeePassFile>",
         {Entry("Caf\u00e9", "", "a\nb", 4)},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = ReadExport(c.text);
        EXPECT_EQ(outcome.format, ExportFormat::KeePassXml);
        EXPECT_EQ(outcome.entries, c.entries);
        EXPECT_EQ(outcome.malformed, c.malformed);
        EXPECT_EQ(outcome.refusals, c.refusals);
        EXPECT_EQ(CheckExportOutcome(c.text, outcome), "");
        // Whole or in pieces of any size, the same; byte by byte only where
        // no piece of markup is long (expat parses an open one again from its
        // start at each piece).
        if (c.text.size() < 20000) {
            ExpectSameInPieces(c.text, ExportFormat::Detect, "", outcome);
        } else {
            for (std::size_t maxPiece : {std::size_t(1000), std::size_t(65536), std::size_t(200000)})
                EXPECT_EQ(ReadExport(c.text, ExportFormat::Detect, "", RandomPieceSizes(c.text.size(), 7, maxPiece)),
                          outcome)
                    << maxPiece;
        }
        for (const ReadMalformed& m : outcome.malformed) EXPECT_EQ(m.reason.find("pw"), std::string::npos);
    }
}

TEST(ExportKeePassXml, GroupsNestedUnderTheLimitAreRead) {
    const std::string text = KeePassXml(Nested(1000, XmlEntry(XmlString("Title", "T") + XmlString("Password", "pw"))));
    const ReadOutcome outcome = ReadExport(text);
    ASSERT_EQ(outcome.entries.size(), 1u);
    std::string path = "g";
    for (int i = 1; i < 1000; ++i) path += "/g";
    EXPECT_EQ(outcome.entries[0].entry, path.substr(0, KeptNameBytes) + "\u2026");
}

// An input made of a head, a part repeated and a tail, fed to the reader in
// 64 KiB pieces without ever being held whole.
struct StreamedXml {
    std::string head;
    std::function<std::string(std::size_t)> part;  // the i-th part
    std::size_t repeats;
    std::string tail;
};

std::function<std::string(std::size_t)> Same(std::string part) {
    return [part](std::size_t) { return part; };
}

class TallySink final : public ExportSink {
public:
    std::uint64_t entries = 0, malformed = 0, refusals = 0, lastLength = 0;
    std::string lastName;
    void Entry(const ExportEntry& entry) override {
        ++entries;
        lastLength = entry.passwordLength;
        lastName = entry.entry;
    }
    void Malformed(const Reason&) override { ++malformed; }
    void NotLogin(std::uint64_t) override {}
    void Refused(const Reason&) override { ++refusals; }
};

// The most the reader held at any time.
std::size_t MostHeld(const StreamedXml& input, TallySink& sink) {
    constexpr std::size_t Piece = 64 * 1024;
    KeePassXmlReader reader(sink);
    std::size_t most = reader.HeldBytes();
    std::string pending;
    const auto feed = [&](bool all) {
        std::size_t at = 0;
        while (pending.size() - at >= Piece || (all && at < pending.size())) {
            const std::size_t count = std::min(Piece, pending.size() - at);
            reader.Feed(pending.data() + at, count);
            at += count;
            most = std::max(most, reader.HeldBytes());
        }
        pending.erase(0, at);
    };
    pending = input.head;
    feed(false);
    for (std::size_t i = 0; i < input.repeats; ++i) {
        pending += input.part(i);
        feed(false);
    }
    pending += input.tail;
    feed(true);
    reader.Finish();
    return std::max(most, reader.HeldBytes());
}

TEST(ExportKeePassXml, HoldsLittleWhateverTheInput) {
    const std::string group = XmlHead + "<Group><Name>Root</Name>\n";
    const std::string end = "</Group>\n" + XmlTail;
    const std::string block(64 * 1024, 'p');
    std::string nested, closing;
    for (int i = 0; i < 1000; ++i) {
        nested += "<Group><Name>" + std::string(300, 'g') + "</Name>";
        closing += "</Group>";
    }
    struct Case {
        const char* name;
        StreamedXml input;
        std::uint64_t entries, refusals;
        std::uint64_t lastLength;  // of the last entry's password
    };
    const Case cases[] = {
        {"100,000 entries with a history",
         {group,
          Same(XmlEntry(XmlString("Title", "T") + XmlString("Password", "pw") + "<History>" +
                        XmlEntry(XmlString("Password", "old")) + "</History>") +
               "\n"),
          100000, end},
         200000,
         0,
         3},
        {"a password of 64 MiB",
         {group + "<Entry><String><Key>Password</Key><Value>", Same(block), 1024, "</Value></String></Entry>" + end},
         1,
         0,
         64 << 20},
        {"a title of 64 MiB",
         {group + "<Entry>" + XmlString("Password", "pw") + "<String><Key>Title</Key><Value>", Same(block), 1024,
          "</Value></String></Entry>" + end},
         1,
         0,
         2},
        {"notes of 64 MiB",
         {group + "<Entry>" + XmlString("Password", "pw") + "<String><Key>Notes</Key><Value>", Same(block), 1024,
          "</Value></String></Entry>" + end},
         1,
         0,
         2},
        {"an attribute of 64 MiB", {group + "<Entry Note=\"", Same(block), 1024, "\"/>" + end}, 0, 1, 0},
        {"ever more element names",
         {group, [](std::size_t i) { return "<n" + std::to_string(i) + std::string(200, 'n') + "/>"; }, 1000000, end},
         0,
         1,
         0},
        {"1000 groups deep, with long names",
         {XmlHead + nested, Same(XmlEntry(XmlString("Title", "T") + XmlString("Password", "pw"))), 1,
          closing + XmlTail},
         1,
         0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TallySink sink;
        const std::size_t most = MostHeld(c.input, sink);
        EXPECT_EQ(sink.entries, c.entries);
        EXPECT_EQ(sink.refusals, c.refusals);
        EXPECT_EQ(sink.lastLength, c.lastLength);
        EXPECT_LT(most, 1024u * 1024u);
    }
}

// KeePass writes a group's Name before its entries; another tool may write
// it after them, or after the subgroups: the name applies all the same, and
// the entries are handed on in the order they stand.
TEST(ExportKeePassXml, AGroupsNameAppliesWhereverItStands) {
    const auto entry = [](const std::string& title, const std::string& password, const std::string& history = "") {
        return XmlEntry(XmlString("Title", title) + XmlString("Password", password) + history);
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<ReadEntry> entries;
        std::vector<ReadMalformed> malformed;
    };
    const Case cases[] = {
        {"after the entries, with their former passwords",
         KeePassXml("<Group>\n" +
                    entry("T", "pw1", "<History>" + XmlEntry(XmlString("Password", "pw0")) + "</History>") + "\n" +
                    entry("U", "pw2") + "\n<Name>Root</Name>\n" + entry("V", "pw3") + "</Group>\n"),
         {Entry("Root/T", "", "pw1", 6), Entry("Root/T", "", "pw0", 6, true), Entry("Root/U", "", "pw2", 7),
          Entry("Root/V", "", "pw3", 9)},
         {}},
        {"after a subgroup, itself named after its entries",
         KeePassXml("<Group>\n" + entry("T", "pw1") + "\n<Group>\n" + entry("S", "pw2") +
                    "\n<Name>Sub</Name></Group>\n<Name>Root</Name></Group>\n"),
         {Entry("Root/T", "", "pw1", 6), Entry("Root/Sub/S", "", "pw2", 8)},
         {}},
        {"a subgroup named after its entries, in a named group, beside a named one",
         KeePassXml("<Group><Name>Root</Name>\n<Group><Name>A</Name>" + entry("T", "pw1") + "</Group>\n<Group>\n" +
                    entry("S", "pw2") + "\n<Group><Name>C</Name>" + entry("R", "pw3") +
                    "</Group>\n<Name>B</Name></Group>\n" + entry("U", "pw4") + "</Group>\n"),
         {Entry("Root/A/T", "", "pw1", 6), Entry("Root/B/S", "", "pw2", 8), Entry("Root/B/C/R", "", "pw3", 9),
          Entry("Root/U", "", "pw4", 11)},
         {}},
        {"after a named subgroup, deeper than the first entry held",
         KeePassXml("<Group>\n<Group><Name>A &amp; B</Name><Group><Name>C</Name>\n" + entry("T", "pw1") +
                    "</Group></Group>\n" + entry("U", "pw2") + "<Name>Root</Name></Group>\n"),
         {Entry("Root/A & B/C/T", "", "pw1", 7), Entry("Root/U", "", "pw2", 8)},
         {}},
        {"after two subgroups with entries",
         KeePassXml("<Group>\n<Group><Name>X</Name>" + entry("T", "pw1") + "</Group>\n<Group><Name>Y</Name>" +
                    entry("U", "pw2") + "</Group>\n<Name>Root</Name></Group>\n"),
         {Entry("Root/X/T", "", "pw1", 6), Entry("Root/Y/U", "", "pw2", 7)},
         {}},
        {"no Name at all: the groups' names are empty",
         KeePassXml("<Group>\n<Group>\n" + entry("T", "pw1") + "</Group>\n" + entry("U", "pw2") + "</Group>\n"),
         {Entry("//T", "", "pw1", 7), Entry("U", "", "pw2", 8)},
         {}},
        {"a fault of a held entry keeps its place",
         KeePassXml("<Group>\n" +
                    XmlEntry(XmlString("Title", "T") + "<String><Value>pw0</Value><Key>Password</Key></String>") +
                    "\n" + entry("U", "pw2") + "\n<Name>G</Name></Group>\n"),
         {Entry("G/U", "", "pw2", 7)},
         {{6, "a field whose Value comes before its Key, which KeePass never writes"}}},
        {"cut short before the Name: the entries under the path as known",
         XmlHead + "<Group><Name>Root</Name>\n<Group>\n" + entry("T", "pw1") + "\n<Entry>",
         {Entry("Root//T", "", "pw1", 7)},
         {{8, "not well-formed XML: no element found"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& text = c.text;
        const ReadOutcome outcome = ReadExport(text);
        EXPECT_EQ(outcome.entries, c.entries);
        EXPECT_EQ(outcome.malformed, c.malformed);
        EXPECT_TRUE(outcome.refusals.empty());
        EXPECT_EQ(CheckExportOutcome(text, outcome), "");
        ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
    }
}

// The entries before a group's Name are held up to a bound: past it, they
// are handed on without the name, once said, and the memory stays bounded.
TEST(ExportKeePassXml, AGroupsNameAfterTooManyEntriesIsSaidOnce) {
    constexpr std::size_t Count = 30000;
    std::string root = "<Group>\n";
    for (std::size_t i = 0; i < Count; ++i)
        root += XmlEntry(XmlString("Title", "T") + XmlString("UserName", "u") +
                         XmlString("Password", "pw" + std::to_string(i))) +
                "\n";
    root += "<Name>G</Name>" + XmlEntry(XmlString("Title", "Last") + XmlString("Password", "pw")) + "</Group>\n";
    const std::string text = KeePassXml(root);
    const ReadOutcome outcome = ReadExport(text);
    ASSERT_EQ(outcome.entries.size(), Count + 1);
    for (std::size_t i = 0; i < Count; ++i) {
        ASSERT_EQ(outcome.entries[i], Entry("T", "u", "pw" + std::to_string(i), 6 + i)) << i;
    }
    EXPECT_EQ(outcome.entries.back(), Entry("G/Last", "", "pw", 6 + Count));
    ASSERT_EQ(outcome.malformed.size(), 1u);
    EXPECT_EQ(outcome.malformed[0].reason,
              "a group whose Name comes after more than 1024 KiB of its entries: those before the Name are listed "
              "without it");
    // More were held than a few, and the rest were handed on after it.
    EXPECT_GT(outcome.malformed[0].line, 6u + 1000u);
    EXPECT_LT(outcome.malformed[0].line, 6u + Count);
    EXPECT_EQ(CheckExportOutcome(text, outcome), "");

    TallySink sink;
    const std::size_t most =
        MostHeld({XmlHead + "<Group>\n",
                  Same(XmlEntry(XmlString("Title", "T") + XmlString("Password", "pw") + "<History>" +
                                XmlEntry(XmlString("Password", "old")) + "</History>") +
                       "\n"),
                  100000,
                  "<Name>G</Name>" + XmlEntry(XmlString("Title", "Last") + XmlString("Password", "pw")) + "</Group>\n" +
                      XmlTail},
                 sink);
    EXPECT_EQ(sink.entries, 200001u);
    EXPECT_EQ(sink.malformed, 1u);
    EXPECT_EQ(sink.lastName, "G/Last");
    EXPECT_LT(most, 1536u * 1024u);  // the held records' 1 MiB and the rest
}

// ------------------------------------------------------------ column option

TEST(ExportColumn, NamesTheColumnThatHoldsThePasswords) {
    const std::string generic = "Site,Secret,Note\nx,pw1,n\ny,,n\n";
    const ReadOutcome column = ReadExport(generic, ExportFormat::Detect, "SECRET");
    EXPECT_EQ(column.format, ExportFormat::Column);
    EXPECT_EQ(column.entries, (std::vector<ReadEntry>{Entry("line 2", "", "pw1", 2)}));
    EXPECT_EQ(ReadExport(generic, ExportFormat::Column, "secret"), column);

    // In a manager's export, the column replaces the format's own password column.
    const std::string keepassxc = "Group,Title,Username,Password,URL,Notes\nG,T,u,pw,https://x,note\n";
    const ReadOutcome notes = ReadExport(keepassxc, ExportFormat::Detect, "Notes");
    EXPECT_EQ(notes.format, ExportFormat::KeePassXC);
    EXPECT_EQ(notes.entries, (std::vector<ReadEntry>{Entry("G/T", "u", "note", 2)}));
}

TEST(ExportColumn, RefusedWhenTheHeaderLacksTheColumn) {
    struct Case {
        std::string text;
        ExportFormat format;
        const char* column;
        const char* refusal;
    };
    const Case cases[] = {
        {"Site,Secret\nx,pw\n", ExportFormat::Detect, "Password",
         "1: the header has no column \"Password\"; its columns, separated by ',': site and 1 other column"},
        {"hunter2\n", ExportFormat::Detect, "password",
         "1: the first line is no CSV header, so it has no column \"password\""},
        {"", ExportFormat::Detect, "password", "no entries"},
        {"Group,Title,Username,URL,Notes\nG,T,u,x,n\n", ExportFormat::KeePassXC, "",
         "1: the header has no column \"password\", which holds the passwords in a KeePassXC CSV export; its "
         "columns, separated by ',': group, title, username, url, notes"},
        {"\n\nname,url,username,pass\n", ExportFormat::Chrome, "",
         "3: the header has no column \"password\", which holds the passwords in a Chrome or Edge CSV export; its "
         "columns, separated by ',': name, url, username, pass"},
        {"name,url,username,password\n", ExportFormat::Chrome, "secret",
         "1: the header has no column \"secret\"; its columns, separated by ',': name, url, username, password"},
        {"url,username,password\n", ExportFormat::Bitwarden, "",
         "1: the header has no column \"login_password\", which holds the passwords in a Bitwarden CSV export; its "
         "columns, separated by ',': url, username, password"},
        {"a,b\n", ExportFormat::Column, "", "1: no column given: name the column that holds the passwords"},
        {"hunter2\n", ExportFormat::Lines, "c",
         "a column name applies to CSV files only, and this is one password a line"},
        {"{\"items\": []}", ExportFormat::Detect, "c",
         "a column name applies to CSV files only, and this is Bitwarden JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadOutcome outcome = ReadExport(c.text, c.format, c.column);
        EXPECT_TRUE(outcome.entries.empty());
        EXPECT_EQ(outcome.refusals, std::vector<std::string>{c.refusal});
    }
}

TEST(ExportReader, ForcedFormatsSkipDetection) {
    // A forced format whose header lacks its column is refused, even where detection would read another.
    const ReadOutcome chrome = ReadExport("name,url,username\na,b,c\n", ExportFormat::Chrome);
    EXPECT_EQ(chrome.format, ExportFormat::Chrome);
    EXPECT_TRUE(chrome.entries.empty());
    EXPECT_EQ(chrome.refusals.size(), 1u);
    // Forced, a CSV format refuses what plainly is another kind of file, and says what it is.
    EXPECT_EQ(ReadExport("<?xml version=\"1.0\"?>\n<KeePassFile/>\n", ExportFormat::KeePassXC).refusals,
              std::vector<std::string>{"this is XML, not a KeePassXC CSV export: leave out --format, or give the "
                                       "format of the file"});

    // Forced Lines reads a manager's header as a password like any line.
    const ReadOutcome lines = ReadExport("name,url,username,password\na,b,c,d\n", ExportFormat::Lines);
    EXPECT_EQ(lines.entries, (std::vector<ReadEntry>{Entry("line 1", "", "name,url,username,password", 1),
                                                     Entry("line 2", "", "a,b,c,d", 2)}));
    // Forced Bitwarden tells its CSV from its JSON.
    EXPECT_FALSE(
        ReadExport("folder,type,name,login_username,login_password\n,login,n,u,p\n", ExportFormat::Bitwarden).json);
    EXPECT_TRUE(ReadExport("\n{\"items\": []}", ExportFormat::Bitwarden).json);
}

// ------------------------------------------------- properties of any reading

// Bytes that matter to some reader, for the mutations below.
const char MutationBytes[] = {'"', ',', '\n', '\r',   '\\', '{', '}', '[', ']',
                              ':', '&', ';',  '\xEF', '\0', 'x', '<', '>', '/'};

std::string Mutate(std::string text, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        const char byte = MutationBytes[random() % sizeof MutationBytes];
        switch (random() % 4) {
            case 0: text.insert(at, 1, byte); break;
            case 1:
                if (at < text.size()) text[at] = byte;
                break;
            case 2:
                if (at < text.size()) text.erase(at, 1 + random() % 8);
                break;
            default:
                text.resize(std::min(text.size(), at));  // cut short
                break;
        }
    }
    return text;
}

// A small fuzzer in the test: each fixture, changed at random, read in every
// format and in pieces, keeps the properties and gives the same in pieces.
TEST(ExportProperties, HoldForMutatedFixtures) {
    const ExportFormat formats[] = {ExportFormat::Detect,    ExportFormat::KeePassXC, ExportFormat::KeePass,
                                    ExportFormat::Bitwarden, ExportFormat::Chrome,    ExportFormat::LastPass,
                                    ExportFormat::Lines,     ExportFormat::KeePassXml};
    std::mt19937 random(20240314);
    for (const FixtureCase& fixture : FixtureCases()) {
        const std::string original = ReadFixture(fixture.file);
        for (int round = 0; round < 300; ++round) {
            const std::string text = Mutate(original, random);
            const ExportFormat format = formats[random() % (sizeof formats / sizeof formats[0])];
            const ReadOutcome whole = ReadExport(text, format, fixture.column);
            ASSERT_EQ(CheckExportOutcome(text, whole), "") << fixture.file << " round " << round;
            const std::uint32_t seed = static_cast<std::uint32_t>(random());
            ASSERT_EQ(ReadExport(text, format, fixture.column, RandomPieceSizes(text.size(), seed, 13)), whole)
                << fixture.file << " round " << round;
        }
    }
}

TEST(ExportProperties, CheckCatchesABrokenReading) {
    const std::string text = "a\nb\n";
    ReadOutcome outcome = ReadExport(text);
    ASSERT_EQ(CheckExportOutcome(text, outcome), "");
    ReadOutcome extra = outcome;
    extra.entries.push_back(Entry("line 3", "", "c", 3));
    extra.recordLines.push_back(3);
    EXPECT_NE(CheckExportOutcome(text, extra), "");
    ReadOutcome backwards = outcome;
    std::swap(backwards.recordLines[0], backwards.recordLines[1]);
    EXPECT_NE(CheckExportOutcome(text, backwards), "");
    ReadOutcome empty = outcome;
    empty.entries[0].password.clear();
    EXPECT_NE(CheckExportOutcome(text, empty), "");
}

}  // namespace
