// Tests of the export readers: each format's fixture read whole and in pieces,
// detection, the CSV rules and their malformed records, KeePass's backslash
// escapes, Bitwarden's JSON, Chrome's repeated rows, LastPass's entities, the
// column option, and the properties every reading of any text keeps.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitwarden_json.h"
#include "csv_reader.h"
#include "export_check.h"
#include "export_reader.h"

// Readable failures.
void PrintTo(const ReadEntry& entry, std::ostream* out) {
    *out << "{" << testing::PrintToString(entry.entry) << ", " << testing::PrintToString(entry.username) << ", "
         << testing::PrintToString(entry.password) << ", alternative " << testing::PrintToString(entry.alternative)
         << ", line " << entry.line << (entry.history ? ", history}" : "}");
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
    return ReadEntry{std::move(entry), std::move(username), std::move(password), std::move(alternative), line, history};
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
    std::vector<std::string> notesOnly;  // Qelvo passwords that stand only in other fields
};

const std::vector<FixtureCase>& FixtureCases() {
    static const std::vector<FixtureCase> cases = {
        {"keepassxc.csv",
         "",
         ExportFormat::KeePassXC,
         false,
         {Entry("Root/Mail", "alice@example.org", "6vEQge7p7P7U", 2), Entry("Root/Shopping/Shop", "alice", "123456", 3),
          Entry("Root/Work/VPN", "a.smith", "mX7#qL2v!Rw9", 4), Entry("Root/Router", "admin", "admin", 5),
          Entry("Root/Bank, \"main\"/Savings, \"joint\"", "bob \"the builder\"", "p,\"q\"r5", 7)},
         {"{=0H=lAvsZUz*8S'"}},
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
         {"fOsiIkFdayvn"}},
        {"bitwarden.json",
         "",
         ExportFormat::BitwardenJson,
         true,
         {Entry("Work/Mail", "alice", "EltxuXcvp5GNqzdj", 10), Entry("Work/Mail", "alice", "9R4n7m2MMi", 10, true),
          Entry("Work/Mail", "alice", "monkey", 10, true), Entry("Shop", "alice", "123456", 42),
          Entry("Work/VPN", "a.smith", "tY6%bH1@cJ9m", 59), Entry("Router", "admin", "admin", 90),
          Entry("Bank, \"main\"\nsavings", "bob \"b\"", "x,\"y\"\nz", 123)},
         {"f5zen2r7RZQuDRA69WUS"}},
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
         {"WPuhMd2REII4Kux4Gu"}},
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
        const ReadOutcome whole = ReadExport(text, ExportFormat::Detect, fixture.column);
        EXPECT_EQ(whole.format, fixture.format);
        EXPECT_EQ(whole.json, fixture.json);
        EXPECT_EQ(whole.entries, fixture.entries);
        EXPECT_TRUE(whole.malformed.empty());
        EXPECT_TRUE(whole.refusals.empty());
        EXPECT_EQ(CheckExportOutcome(text, whole), "");
        ExpectSameInPieces(text, ExportFormat::Detect, fixture.column, whole);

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
        {"name,url,username\nn,u,x\n", "1: a CSV export whose columns (name, url, username) name no password column"},
        {"a,b,c,d,e,f,g,h\n1,2,3,4,5,6,7,8\n", "(a, b, c, d, e, f, \u2026)"},
        {"\"unclosed,header\nsecond\n", "1: the first line is not a CSV header"},
        {"a\"b,c\nd\n", "1: the first line is not a CSV header"},
        {std::string(HeaderBytesLimit + 1, ',') + "\n", "1: the first line is too long for a CSV header"},
        {"", "no entries"},
        {"\n\n", "no entries"},
        {"Group,Title,Username,Password,URL,Notes\n", "no entries"},
        {"\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5rest", "a KeePass database, not an export"},
        {"PK\x03\x04rest", "a ZIP archive"},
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

TEST(ExportDetection, AFirstByteOfBraceIsBitwardenJson) {
    for (const char* start : {"", "\xEF\xBB\xBF", " \r\n\t\n"}) {
        const std::string text =
            std::string(start) + R"({"items": [{"type": 1, "name": "n", "login": {"password": "pw"}}]})";
        const ReadOutcome outcome = ReadExport(text);
        EXPECT_EQ(outcome.format, ExportFormat::BitwardenJson);
        EXPECT_TRUE(outcome.json);
        ASSERT_EQ(outcome.entries.size(), 1u);
        EXPECT_EQ(outcome.entries[0].password, "pw");
        ExpectSameInPieces(text, ExportFormat::Detect, "", outcome);
    }
    // A first line that starts with a brace is taken for JSON, refused with
    // the way out; forcing Lines reads it as a password.
    const std::string text = "{notjson}\nhunter2\n";
    const ReadOutcome detected = ReadExport(text);
    ASSERT_EQ(detected.refusals.size(), 1u);
    EXPECT_EQ(detected.refusals[0], "1: not valid JSON; read the file one password a line with --format lines");
    EXPECT_EQ(ReadExport(text, ExportFormat::Lines).entries.size(), 2u);
}

TEST(ExportFormatNames, RoundTrip) {
    const ExportFormat named[] = {ExportFormat::KeePassXC, ExportFormat::KeePass,     ExportFormat::KeePassXml,
                                  ExportFormat::Bitwarden, ExportFormat::Chrome,      ExportFormat::Firefox,
                                  ExportFormat::LastPass,  ExportFormat::OnePassword, ExportFormat::Apple,
                                  ExportFormat::Lines};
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
    void Malformed(std::uint64_t line, std::string_view reason) override { read.malformed.emplace_back(line, reason); }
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

TEST(CsvReader, ReportsMalformedRecordsAtTheirFirstLineAndReadsOn) {
    const CsvQuoting rfc = CsvQuoting::Doubled;
    ExpectCsvCases({
        {"a quote still open at the end", "a,b\n\"c,d\ne,f\n", rfc, {{{1, Fields{"a", "b"}}}, {{2, StillOpen}}}},
        {"a stray quote in an unquoted field",
         "a,b\nc\"x,d\ne,f\n",
         rfc,
         {{{1, Fields{"a", "b"}}, {3, Fields{"e", "f"}}}, {{2, StrayQuote}}}},
        {"a quote after text", "ab\",c\nd\n", rfc, {{{2, Fields{"d"}}}, {{1, StrayQuote}}}},
        {"text after a closing quote", "\"a\"b,c\nd,e\n", rfc, {{{2, Fields{"d", "e"}}}, {{1, AfterClosing}}}},
        {"a space after a closing quote", "\"a\" ,c\nd\n", rfc, {{{2, Fields{"d"}}}, {{1, AfterClosing}}}},
        {"a '\\r' after a closing quote that ends no line",
         "\"a\"\rb\nd\n",
         rfc,
         {{{2, Fields{"d"}}}, {{1, AfterClosing}}}},
        {"the error on a later line of the record",
         "h\n\"a\nb\"x,c\nd,e\n",
         rfc,
         {{{1, Fields{"h"}}, {4, Fields{"d", "e"}}}, {{2, AfterClosing}}}},
        {"a malformed last line without a line end", "a\nb\"", rfc, {{{1, Fields{"a"}}}, {{2, StrayQuote}}}},
        {"two in a row", "x\"\n\"y\"z\nw\n", rfc, {{{3, Fields{"w"}}}, {{1, StrayQuote}, {2, AfterClosing}}}},
    });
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
            if (read.records.empty()) reader->SetColumns(record.FieldCount(), {false, true, false});
            read.records.emplace_back(record.Line(), fields);
        }
        void Malformed(std::uint64_t line, std::string_view reason) override {
            read.malformed.emplace_back(line, reason);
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

TEST(CsvReader, HoldsOnlyTheCurrentRecordsKeptFields) {
    class Columns final : public CsvRecordSink {
    public:
        CsvReader* reader = nullptr;
        std::uint64_t records = 0;
        void Record(const CsvRecord& record) override {
            if (records++ == 0) reader->SetColumns(record.FieldCount(), {false, true, false});
        }
        void Malformed(std::uint64_t, std::string_view) override {}
    };
    const std::string notes(10000, 'n');
    const std::string record = "\"title\",\"password\",\"" + notes + "\nmore \"\"notes\"\"\"\n";
    Columns sink;
    CsvReader reader(sink);
    sink.reader = &reader;
    const std::string header = "Title,Password,Notes\n";
    reader.Feed(header.data(), header.size());
    reader.Feed(record.data(), record.size());
    reader.Feed(record.data(), record.size());
    const std::size_t held = reader.HeldBytes();
    for (int i = 0; i < 2000; ++i) reader.Feed(record.data(), record.size());
    reader.Finish();
    EXPECT_EQ(sink.records, 2003u);
    EXPECT_EQ(reader.HeldBytes(), held);
    EXPECT_LT(held, notes.size());  // the notes were never stored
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
         "5: not valid JSON; read the file one password a line with --format lines"},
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
        const ReadOutcome outcome = ReadExport(c.text);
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
    void Malformed(std::uint64_t line, std::string_view reason) override { collecting_.Malformed(line, reason); }
    void Refused(std::uint64_t line, std::string_view reason) override { collecting_.Refused(line, reason); }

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
        EXPECT_EQ(read.outcome.entries, c.entries);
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
                EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("a", "", read.substr(0, KeptPasswordBytes), 2),
                                                                   Entry("b", "", "pw", 3)}));
                const GeneratedRead lengths = ReadGenerated({{text}}, 1 << 16);
                EXPECT_EQ(lengths.lengths, (std::vector<std::uint64_t>{read.size(), 2}));
            } else {
                EXPECT_EQ(outcome.refusals,
                          std::vector<std::string>{"2: not valid JSON; read the file one password a line with "
                                                   "--format lines"});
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
// them are named without them, and every list of items is read.
TEST(ExportBitwardenHostile, ItemsBeforeFoldersAreNamedWithoutThem) {
    const std::string text = R"({"items": [{"type": 1, "name": "a", "folderId": "f", "collectionIds": ["c"],
   "login": {"password": "pw1"}}],
 "folders": [{"id": "f", "name": "Folder"}],
 "collections": [{"id": "c", "name": "Team"}],
 "items": [{"type": 1, "name": "b", "folderId": "f", "login": {"password": "pw2"}},
   {"type": 1, "name": "c", "collectionIds": ["c"], "login": {"password": "pw3"}}]})";
    const ReadOutcome outcome = ReadExport(text);
    EXPECT_EQ(outcome.entries, (std::vector<ReadEntry>{Entry("a", "", "pw1", 1), Entry("Folder/b", "", "pw2", 5),
                                                       Entry("Team/c", "", "pw3", 6)}));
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
        std::uint64_t entries = 0, history = 0, lastLine = 0;
        bool named = true;
        void Entry(const ExportEntry& entry) override {
            ++(entry.history ? history : entries);
            lastLine = entry.line;
            named = named && entry.entry == "Work/Mail";
        }
        void Malformed(std::uint64_t, std::string_view) override { named = false; }
        void Refused(std::uint64_t, std::string_view) override { named = false; }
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
        {"Site,Secret\nx,pw\n", ExportFormat::Detect, "Password", "1: the header has no column \"Password\""},
        {"hunter2\n", ExportFormat::Detect, "password",
         "1: the first line is no CSV header, so it has no column \"password\""},
        {"", ExportFormat::Detect, "password", "no entries"},
        {"Group,Title,Username,URL,Notes\nG,T,u,x,n\n", ExportFormat::KeePassXC, "",
         "1: the header has no column \"password\", which holds the passwords in a KeePassXC CSV export"},
        {"\n\nname,url,username,pass\n", ExportFormat::Chrome, "",
         "3: the header has no column \"password\", which holds the passwords in a Chrome CSV export"},
        {"name,url,username,password\n", ExportFormat::Chrome, "secret", "1: the header has no column \"secret\""},
        {"url,username,password\n", ExportFormat::Bitwarden, "",
         "1: the header has no column \"login_password\", which holds the passwords in a Bitwarden CSV export"},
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
const char MutationBytes[] = {'"', ',', '\n', '\r', '\\', '{', '}', '[', ']', ':', '&', ';', '\xEF', '\0', 'x'};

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
                                    ExportFormat::Lines};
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
