// One member of a zip archive, streamed: the export that a password manager
// packs in a zip (1Password's .1pux holds export.data, Dashlane's zip
// credentials.csv, Bitwarden's zip data.json). minizip reads the archive's
// directory and the member's local header; the member's bytes are read and
// inflated here, with zlib, so that every byte of them, compressed or not,
// lies in secret memory only: the caller's buffer, the compressed buffer and
// zlib's window, all wiped.
//
// Bounds. A member is streamed, never held: reading it costs a 64 KiB
// buffer and zlib's state, whatever its size. Its declared size is checked,
// not trusted: a member declaring more than MemberBytesLimit is refused
// before anything is inflated, and one inflating past its declared size,
// ending short of it or failing its CRC is refused as damaged as soon as
// that shows; so a zip bomb costs at most MemberBytesLimit bytes of
// inflating. A zip needs random access (its directory is at its end): an
// input read at offsets (a file) is read where it lies; any other (a pipe)
// is held, in secret memory, up to HeldZipBytesLimit, and refused past it
// (the way out: name the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/input_source.h"

// A member declaring more bytes than this is refused: ten times and more
// the export of 100,000 entries.
constexpr std::uint64_t MemberBytesLimit = std::uint64_t{1} << 30;
// The most of a zip read from standard input that is held.
constexpr std::uint64_t HeldZipBytesLimit = std::uint64_t{256} << 20;

// Why a zip export cannot be read. Readers word nothing: the caller turns
// these into texts.
enum class ZipProblem {
    None,
    SourceFailed,       // reading the input failed (ZipOutcome's error)
    InputPastBound,     // standard input holds more than HeldZipBytesLimit: name the file instead
    NotZip,             // no zip directory: not a zip, or one cut short
    Damaged,            // a header, the compressed data, its size or its CRC is wrong
    NoKnownMember,      // none of the names looked for (ZipOutcome::lookedFor)
    AmbiguousMember,    // a name looked for is there twice
    Encrypted,          // the member is encrypted
    UnsupportedMethod,  // compressed otherwise than stored or deflated
    MemberPastBound,    // the member declares more than MemberBytesLimit bytes
};
// The problem's name in English, for machine output and tests.
const char* ZipProblemName(ZipProblem problem);

struct ZipOutcome {
    ZipProblem problem = ZipProblem::None;
    // SourceFailed: the input's reason.
    std::string error;
    // NoKnownMember: the names looked for, in the caller's order.
    std::vector<std::string> lookedFor;
    // AmbiguousMember, Encrypted, UnsupportedMethod, MemberPastBound: the
    // name of the member concerned.
    std::string member;
};

// The bytes of an archive, read at any offset.
class ZipBytes {
public:
    virtual ~ZipBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads size bytes at offset, fewer only at the end; -1 on failure,
    // with outcome's problem and error set.
    virtual long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, ZipOutcome& outcome) = 0;
};

// The archive where it lies (a file), which must outlive what is made.
std::unique_ptr<ZipBytes> ZipAt(InputAtOffsets& input);
// An archive read to its end from a stream and held in secret memory: the
// bytes already read from it (start), then the rest of source. Null with
// outcome set past HeldZipBytesLimit or when reading fails.
std::unique_ptr<ZipBytes> HoldZip(std::string_view start, InputSource& source, ZipOutcome& outcome);

class ZipReading;

// The first of names (exact, whole paths inside the archive) that the
// archive holds, streamed as its inflated bytes. A failure while reading
// (damaged data, a size or CRC that does not match) ends the stream with
// -1; error is then ZipProblemName's text, Outcome() holds the problem.
class ZipMember final : public InputSource {
public:
    // Null with outcome set when the archive holds no readable member of
    // those names.
    static std::unique_ptr<ZipMember> Open(std::unique_ptr<ZipBytes> archive, const std::vector<std::string>& names,
                                           ZipOutcome& outcome, std::uint64_t limit = MemberBytesLimit);
    ~ZipMember() override;

    long Read(char* buffer, std::size_t size, std::string& error) override;
    const std::string& Name() const { return name_; }
    std::uint64_t DeclaredSize() const { return declaredSize_; }
    const ZipOutcome& Outcome() const { return outcome_; }

private:
    ZipMember() = default;

    std::unique_ptr<ZipBytes> archive_;
    std::unique_ptr<ZipReading> reading_;
    std::string name_;
    std::uint64_t declaredSize_ = 0;
    ZipOutcome outcome_;
};
