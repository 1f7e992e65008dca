// The zip layer over any input: the archive held as from standard input,
// the member of a known name opened with a bound of 1 MiB and read whole
// and in pieces of random sizes. Properties:
// - both readings end alike (the end, or the same problem) and hand on the
//   same bytes (when the member is damaged, one's are the start of the
//   other's: the damage shows where the reading comes to it), and a failed
//   reading stays failed;
// - what is handed on never passes the member's declared size nor the
//   bound, so memory stays bounded whatever the archive declares; a
//   reading to the end hands on exactly the declared size;
// - an input without an end record of a zip directory (nor a zip64 one's
//   locator) is no zip.
//
// Input: two bytes seed the piece sizes and a third bounds them (1 to 256);
// the rest is the archive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exports/zip/zip_member.h"
#include "fuzz_check.h"

namespace {

constexpr std::uint64_t Limit = 1 << 20;
const std::vector<std::string> KnownNames = {"export.data", "credentials.csv", "data.json", "Proton Pass/data.json"};

struct Outcome {
    ZipProblem opened = ZipProblem::None, streamed = ZipProblem::None;
    std::string bytes;
    std::uint64_t declared = 0;
};

// The archive held from a source that gives it in pieces.
class PiecesSource final : public InputSource {
public:
    PiecesSource(std::string_view text, PieceSizes* pieces) : text_(text), pieces_(pieces) {}
    long Read(char* buffer, std::size_t size, std::string&) override {
        std::size_t count = std::min(size, text_.size());
        if (pieces_) count = std::min(count, pieces_->Next());
        std::copy_n(text_.data(), count, buffer);
        text_.remove_prefix(count);
        return static_cast<long>(count);
    }

private:
    std::string_view text_;
    PieceSizes* pieces_;
};

Outcome Read(std::string_view zip, PieceSizes* pieces) {
    Outcome outcome;
    ZipOutcome opened;
    PiecesSource source(zip, pieces);
    std::unique_ptr<ZipBytes> bytes = HoldZip({}, source, opened);
    Require(bytes && bytes->Size() == zip.size(), "the archive not held whole");
    const std::unique_ptr<ZipMember> member = ZipMember::Open(std::move(bytes), KnownNames, opened, Limit);
    outcome.opened = opened.problem;
    Require((member != nullptr) == (opened.problem == ZipProblem::None), "a member and a problem, or neither");
    if (opened.problem == ZipProblem::NoKnownMember) Require(opened.lookedFor == KnownNames, "other names looked for");
    if (!member) return outcome;
    outcome.declared = member->DeclaredSize();
    Require(outcome.declared <= Limit, "a member past the bound opened");
    std::vector<char> buffer(1 << 16);
    std::string error;
    for (;;) {
        const std::size_t size = pieces ? pieces->Next() : buffer.size();
        const long count = member->Read(buffer.data(), size, error);
        Require(count <= static_cast<long>(size), "more bytes than asked for");
        if (count == 0) {
            Require(outcome.bytes.size() == outcome.declared, "ended away from the declared size");
            break;
        }
        if (count < 0) {
            outcome.streamed = member->Outcome().problem;
            Require(outcome.streamed == ZipProblem::Damaged, "a reading failed for another reason than damage");
            Require(member->Read(buffer.data(), buffer.size(), error) == -1, "read on after a failure");
            break;
        }
        outcome.bytes.append(buffer.data(), static_cast<std::size_t>(count));
        Require(outcome.bytes.size() <= outcome.declared, "more bytes than declared handed on");
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const std::uint32_t seed = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const std::size_t maxPiece = 1 + data[2];
    const std::string_view zip(reinterpret_cast<const char*>(data) + 3, size - 3);

    const Outcome whole = Read(zip, nullptr);
    if (zip.find("PK\x05\x06") == std::string_view::npos && zip.find("PK\x06\x07") == std::string_view::npos)
        Require(whole.opened == ZipProblem::NotZip, "an input without an end record read as a zip");
    PieceSizes pieces(seed, maxPiece);
    const Outcome pieced = Read(zip, &pieces);
    Require(pieced.opened == whole.opened && pieced.streamed == whole.streamed,
            "fed and read in pieces, the reading ends otherwise than the whole one");
    // A damaged member shows as it is read: what comes before differs with
    // the pieces, but is the same text.
    const std::string& shorter = pieced.bytes.size() < whole.bytes.size() ? pieced.bytes : whole.bytes;
    const std::string& longer = pieced.bytes.size() < whole.bytes.size() ? whole.bytes : pieced.bytes;
    Require(whole.streamed == ZipProblem::Damaged ? longer.compare(0, shorter.size(), shorter) == 0
                                                  : pieced.bytes == whole.bytes,
            "fed and read in pieces, the bytes differ from the whole reading's");
    return 0;
}
