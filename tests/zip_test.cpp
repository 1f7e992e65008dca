// The zip layer: a known member streamed byte for byte, whatever the piece
// sizes, from a file or held from a stream; the names looked for when none
// is there; zip bombs bounded; damaged, cut, encrypted and ambiguous zips
// refused with their problem. The zips are written here, byte by byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exports/zip/zip_member.h"
#include "tests/zip_writer.h"

namespace {

using zip_writer::Member;
using zip_writer::WriteZip;

const std::vector<std::string> KnownNames = {"export.data", "credentials.csv", "data.json"};

const std::string OnePasswordData =
    R"({"accounts":[{"attrs":{"name":"Li"},"vaults":[{"attrs":{"name":"Personal"},"items":[{"overview":)"
    R"({"title":"Mail"},"details":{"loginFields":[{"designation":"password","value":"Xv7pQ2mK"}]}}]}]}]})";
const std::string DashlaneCredentials =
    "username,username2,username3,title,password,note,url,category,otpSecret\n"
    "li@example.com,,,Mail,Xv7pQ2mK,,https://mail.example.com,,\n";
const std::string BitwardenData =
    R"({"encrypted":false,"items":[{"type":1,"name":"Mail","login":{"username":"li","password":"Xv7pQ2mK"}}]})";

// A text long enough to take several refills of every buffer on the way.
std::string LongText() {
    std::string text;
    for (int i = 0; text.size() < 600000; ++i) text += "entry " + std::to_string(i * 7919 % 100003) + ",pw\n";
    return text;
}

class StringSource final : public InputSource {
public:
    explicit StringSource(std::string text, std::size_t piece = 4096) : text_(std::move(text)), piece_(piece) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        const std::size_t count = std::min({size, piece_, text_.size() - at_});
        std::copy_n(text_.data() + at_, count, buffer);
        at_ += count;
        return static_cast<long>(count);
    }

private:
    std::string text_;
    std::size_t piece_, at_ = 0;
};

struct Read {
    ZipOutcome opened;
    std::string name, bytes;
    ZipProblem failed = ZipProblem::None;  // while streaming
};

// Opens the zip held from a stream and reads its member to the end, in
// pieces of the size given.
Read ReadZip(const std::string& zip, std::size_t piece = 65536, std::uint64_t limit = MemberBytesLimit) {
    Read read;
    const std::size_t start = std::min<std::size_t>(zip.size(), 7);
    StringSource source(zip.substr(start), 1000);
    std::unique_ptr<ZipBytes> bytes = HoldZip(std::string_view(zip).substr(0, start), source, read.opened);
    EXPECT_TRUE(bytes);
    const std::unique_ptr<ZipMember> member = ZipMember::Open(std::move(bytes), KnownNames, read.opened, limit);
    if (!member) return read;
    read.name = member->Name();
    std::vector<char> buffer(piece);
    std::string error;
    for (long count; (count = member->Read(buffer.data(), buffer.size(), error)) != 0;) {
        if (count < 0) {
            read.failed = member->Outcome().problem;
            EXPECT_EQ(error, ZipProblemName(read.failed));
            EXPECT_EQ(member->Read(buffer.data(), buffer.size(), error), -1) << "read on after a failure";
            break;
        }
        read.bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return read;
}

TEST(ZipMember, StreamsTheKnownMemberByteForByte) {
    const std::string longText = LongText();
    const struct {
        const char* what;
        std::vector<Member> members;
        std::string name, text;
    } cases[] = {
        {"1Password's .1pux",
         {{"export.attributes", R"({"version":3})"}, {"export.data", OnePasswordData}, {"files/a.png", "\x89PNG"}},
         "export.data",
         OnePasswordData},
        {"Dashlane's zip",
         {{"securenotes.csv", "title,note\n"}, {"credentials.csv", DashlaneCredentials}},
         "credentials.csv",
         DashlaneCredentials},
        {"Bitwarden's zip",
         {{"attachments/x/y.txt", "note"}, {"data.json", BitwardenData}},
         "data.json",
         BitwardenData},
        {"stored, not deflated", {{"data.json", BitwardenData, zip_writer::Stored}}, "data.json", BitwardenData},
        {"a long member", {{"credentials.csv", longText}}, "credentials.csv", longText},
        {"a long stored member", {{"credentials.csv", longText, zip_writer::Stored}}, "credentials.csv", longText},
        {"empty", {{"credentials.csv", ""}}, "credentials.csv", ""},
        {"the first of the names wins", {{"data.json", "b"}, {"export.data", "a"}}, "export.data", "a"},
        {"a name in a folder is another name",
         {{"x/export.data", "no"}, {"EXPORT.DATA", "no"}, {"data.json", "yes"}},
         "data.json",
         "yes"},
    };
    for (const auto& c : cases) {
        const std::string zip = WriteZip(c.members);
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{1} << 20}) {
            if (piece == 1 && c.text.size() > 10000) continue;
            const Read read = ReadZip(zip, piece);
            EXPECT_EQ(read.opened.problem, ZipProblem::None) << c.what;
            EXPECT_EQ(read.failed, ZipProblem::None) << c.what << ", pieces of " << piece;
            EXPECT_EQ(read.name, c.name) << c.what;
            EXPECT_TRUE(read.bytes == c.text) << c.what << ", pieces of " << piece;
        }
    }
}

// An archive read at offsets, as a file is: the bytes asked for, and a
// failure of the input's own for any read that reaches the byte at failAt.
class ArchiveAtOffsets final : public InputAtOffsets {
public:
    ArchiveAtOffsets(std::string bytes, std::uint64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::string& error) override {
        const std::size_t count = offset < bytes_.size() ? std::min<std::size_t>(size, bytes_.size() - offset) : 0;
        if (offset <= failAt_ && failAt_ < offset + count) {
            error = "the disk went away";
            return -1;
        }
        std::copy_n(bytes_.data() + offset, count, buffer);
        return static_cast<long>(count);
    }

private:
    std::string bytes_;
    std::uint64_t failAt_;
};

TEST(ZipMember, ReadsAnArchiveWhereItLies) {
    const std::string zip = WriteZip({{"export.data", LongText()}});
    ArchiveAtOffsets file(zip, zip.size());
    ZipOutcome outcome;
    std::unique_ptr<ZipMember> member = ZipMember::Open(ZipAt(file), KnownNames, outcome);
    ASSERT_TRUE(member);
    std::string read, error;
    char buffer[100];
    for (long count; (count = member->Read(buffer, sizeof buffer, error)) > 0;)
        read.append(buffer, static_cast<std::size_t>(count));
    EXPECT_TRUE(read == LongText());

    // The input's own failure, in the member's data or at the directory,
    // comes back with its reason.
    for (std::uint64_t failAt : {std::uint64_t{100}, zip.size() - 10}) {
        ArchiveAtOffsets failing(zip, failAt);
        member = ZipMember::Open(ZipAt(failing), KnownNames, outcome);
        EXPECT_EQ(member != nullptr, failAt == 100);
        while (member && member->Read(buffer, sizeof buffer, error) > 0) {
        }
        const ZipOutcome& failed = member ? member->Outcome() : outcome;
        EXPECT_EQ(failed.problem, ZipProblem::SourceFailed) << failAt;
        EXPECT_EQ(failed.error, "the disk went away") << failAt;
        if (member) {
            EXPECT_EQ(error, "the disk went away");
        }
    }
}

TEST(ZipMember, NamesWhatItLookedForWhenNothingIsKnown) {
    const Read read = ReadZip(WriteZip({{"readme.txt", "hello"}, {"files/photo.jpg", "\xFF\xD8"}}));
    EXPECT_EQ(read.opened.problem, ZipProblem::NoKnownMember);
    EXPECT_EQ(read.opened.lookedFor, KnownNames);
}

// The deflated stream of count zero bytes, built from one compressed piece
// repeated, so that a member of gigabytes costs a few megabytes to write.
std::string DeflatedZeros(std::uint64_t count, uLong& crc) {
    const std::string zeros(1 << 20, '\0');
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string piece(4096, '\0'), end(64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(&piece[0]);
    stream.avail_out = static_cast<uInt>(piece.size());
    deflate(&stream, Z_FULL_FLUSH);  // ends on a byte, and refers to nothing before it
    piece.resize(piece.size() - stream.avail_out);
    stream.next_out = reinterpret_cast<Bytef*>(&end[0]);
    stream.avail_out = static_cast<uInt>(end.size());
    deflate(&stream, Z_FINISH);
    end.resize(end.size() - stream.avail_out);
    deflateEnd(&stream);
    std::string deflated;
    const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    crc = crc32(0, Z_NULL, 0);
    for (std::uint64_t i = 0; i < count / zeros.size(); ++i) {
        deflated += piece;
        crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(zeros.size()));
    }
    return deflated + end;
}

TEST(ZipMember, AZipBombCostsItsBound) {
    // Declaring a kilobyte, inflating to 64 MiB: refused as damaged once it
    // passes the kilobyte.
    uLong crc;
    Member liar{"credentials.csv", ""};
    liar.deflated = DeflatedZeros(64 << 20, crc);
    liar.declaredSize = 1000;
    liar.crc = static_cast<std::uint32_t>(crc);
    Read read = ReadZip(WriteZip({liar}));
    EXPECT_EQ(read.failed, ZipProblem::Damaged);
    EXPECT_LE(read.bytes.size(), 1000u);

    // Declaring its true size, past the bound: refused before inflating.
    for (const std::uint64_t size : {MemberBytesLimit + (1 << 20), std::uint64_t{8} << 20}) {
        Member huge{"data.json", ""};
        huge.deflated = DeflatedZeros(size, crc);
        huge.declaredSize = size;
        huge.crc = static_cast<std::uint32_t>(crc);
        const std::uint64_t limit = size > MemberBytesLimit ? MemberBytesLimit : std::uint64_t{4} << 20;
        read = ReadZip(WriteZip({huge}), 65536, limit);
        EXPECT_EQ(read.opened.problem, ZipProblem::MemberPastBound) << size;
        EXPECT_EQ(read.bytes.size(), 0u);
    }
    // Within the bound, the same is read to its end.
    Member within{"data.json", ""};
    within.deflated = DeflatedZeros(std::uint64_t{8} << 20, crc);
    within.declaredSize = std::uint64_t{8} << 20;
    within.crc = static_cast<std::uint32_t>(crc);
    read = ReadZip(WriteZip({within}));
    EXPECT_EQ(read.failed, ZipProblem::None);
    EXPECT_EQ(read.bytes, std::string(8 << 20, '\0'));
}

TEST(ZipMember, HoldsStandardInputUpToItsBound) {
    // A source of zeros one byte past the bound.
    class Zeros final : public InputSource {
    public:
        long Read(char* buffer, std::size_t size, std::string&) override {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
            std::fill_n(buffer, count, '\0');
            left_ -= count;
            return static_cast<long>(count);
        }

    private:
        std::uint64_t left_ = HeldZipBytesLimit + 1 - 4;
    } zeros;
    ZipOutcome outcome;
    EXPECT_FALSE(HoldZip("PK\x03\x04", zeros, outcome));
    EXPECT_EQ(outcome.problem, ZipProblem::InputPastBound);

    class Failing final : public InputSource {
    public:
        long Read(char*, std::size_t, std::string& error) override {
            error = "Input/output error";
            return -1;
        }
    } failing;
    EXPECT_FALSE(HoldZip("PK", failing, outcome));
    EXPECT_EQ(outcome.problem, ZipProblem::SourceFailed);
    EXPECT_EQ(outcome.error, "Input/output error");
}

TEST(ZipMember, RefusesDamagedAndUnreadableZips) {
    const std::string good = WriteZip({{"export.data", LongText()}});
    const std::size_t dataStart = 30 + std::string("export.data").size();
    Member wrongCrc{"data.json", BitwardenData};
    wrongCrc.crc = 12345;
    Member longer{"data.json", BitwardenData};
    longer.declaredSize = BitwardenData.size() + 1;
    Member storedSizes{"data.json", BitwardenData, zip_writer::Stored};
    storedSizes.compressedSize = BitwardenData.size() - 1;
    Member encrypted{"data.json", BitwardenData};
    encrypted.flags = 1;
    Member bzip2{"data.json", BitwardenData};
    bzip2.method = 12;
    Member cut{"data.json", BitwardenData};
    cut.deflated = zip_writer::Deflate(BitwardenData).substr(0, 20);

    std::string flipped = good;
    for (std::size_t i = dataStart + 100; i < dataStart + 200; ++i) flipped[i] = static_cast<char>(~flipped[i]);
    std::string badLocal = good;
    badLocal[0] = 'X';

    const struct {
        const char* what;
        std::string zip;
        ZipProblem opened, streamed;
    } cases[] = {
        {"empty input", "", ZipProblem::NotZip, ZipProblem::None},
        {"a CSV", DashlaneCredentials, ZipProblem::NotZip, ZipProblem::None},
        {"cut in half", good.substr(0, good.size() / 2), ZipProblem::NotZip, ZipProblem::None},
        {"without its end record", good.substr(0, good.size() - 22), ZipProblem::NotZip, ZipProblem::None},
        {"a broken local header", badLocal, ZipProblem::Damaged, ZipProblem::None},
        {"compressed data flipped", flipped, ZipProblem::None, ZipProblem::Damaged},
        {"a wrong CRC", WriteZip({wrongCrc}), ZipProblem::None, ZipProblem::Damaged},
        {"shorter than declared", WriteZip({longer}), ZipProblem::None, ZipProblem::Damaged},
        {"deflated data cut short", WriteZip({cut}), ZipProblem::None, ZipProblem::Damaged},
        {"stored sizes that differ", WriteZip({storedSizes}), ZipProblem::Damaged, ZipProblem::None},
        {"encrypted", WriteZip({encrypted}), ZipProblem::Encrypted, ZipProblem::None},
        {"bzip2", WriteZip({bzip2}), ZipProblem::UnsupportedMethod, ZipProblem::None},
        {"a known name twice", WriteZip({{"data.json", "a"}, {"data.json", "b"}}), ZipProblem::AmbiguousMember,
         ZipProblem::None},
    };
    for (const auto& c : cases) {
        const Read read = ReadZip(c.zip);
        EXPECT_EQ(read.opened.problem, c.opened) << c.what;
        EXPECT_EQ(read.failed, c.streamed) << c.what;
    }
}

}  // namespace
