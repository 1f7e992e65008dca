#include "exports/zip/zip_member.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/secret_memory.h"

const char* ZipProblemName(ZipProblem problem) {
    switch (problem) {
        case ZipProblem::None: return "none";
        case ZipProblem::SourceFailed: return "source failed";
        case ZipProblem::InputPastBound: return "input past bound";
        case ZipProblem::NotZip: return "not a zip";
        case ZipProblem::Damaged: return "damaged";
        case ZipProblem::NoKnownMember: return "no known member";
        case ZipProblem::AmbiguousMember: return "ambiguous member";
        case ZipProblem::Encrypted: return "encrypted";
        case ZipProblem::UnsupportedMethod: return "unsupported method";
        case ZipProblem::MemberPastBound: return "member past bound";
    }
    return "";
}

namespace {

// The whole archive held in secret pages, a chunk at a time, so that it
// grows without being copied.
class HeldZipBytes final : public ZipBytes {
public:
    static constexpr std::size_t ChunkSize = 1 << 16;

    std::uint64_t Size() const override { return size_; }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, ZipOutcome&) override {
        if (offset >= size_) return 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
        for (std::size_t done = 0; done < count;) {
            const std::uint64_t at = offset + done;
            const std::size_t within = static_cast<std::size_t>(at % ChunkSize);
            const std::size_t piece = std::min(count - done, ChunkSize - within);
            std::memcpy(buffer + done, chunks_[static_cast<std::size_t>(at / ChunkSize)]->Data() + within, piece);
            done += piece;
        }
        return static_cast<long>(count);
    }

    // Room for more at the end: at least one byte.
    std::pair<char*, std::size_t> Room() {
        if (size_ == chunks_.size() * ChunkSize) chunks_.push_back(std::make_unique<SecretBuffer>(ChunkSize));
        const std::size_t within = static_cast<std::size_t>(size_ % ChunkSize);
        return {chunks_.back()->Data() + within, ChunkSize - within};
    }
    void Grown(std::size_t count) { size_ += count; }

private:
    std::vector<std::unique_ptr<SecretBuffer>> chunks_;
    std::uint64_t size_ = 0;
};

// An input read at offsets, where it lies.
class ZipBytesAt final : public ZipBytes {
public:
    explicit ZipBytesAt(InputAtOffsets& input) : input_(input) {}
    std::uint64_t Size() const override { return input_.Size(); }
    long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, ZipOutcome& outcome) override {
        const long count = input_.ReadAt(offset, buffer, size, outcome.error);
        if (count < 0) outcome.problem = ZipProblem::SourceFailed;
        return count;
    }

private:
    InputAtOffsets& input_;
};

// minizip's file functions over ZipBytes: its reads of the directory and
// the local header go through a cursor here.
struct Cursor {
    ZipBytes& bytes;
    ZipOutcome& outcome;
    std::uint64_t position = 0;
    bool failed = false;
};

voidpf ZCALLBACK OpenCursor(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK ReadCursor(voidpf, voidpf stream, void* buffer, uLong size) {
    Cursor& cursor = *static_cast<Cursor*>(stream);
    const long count = cursor.bytes.ReadAt(cursor.position, static_cast<char*>(buffer), size, cursor.outcome);
    if (count < 0) {
        cursor.failed = true;
        return 0;
    }
    cursor.position += static_cast<std::uint64_t>(count);
    return static_cast<uLong>(count);
}
uLong ZCALLBACK WriteCursor(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK TellCursor(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->position; }
long ZCALLBACK SeekCursor(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Cursor& cursor = *static_cast<Cursor*>(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: cursor.position = offset; break;
        case ZLIB_FILEFUNC_SEEK_CUR: cursor.position += offset; break;
        case ZLIB_FILEFUNC_SEEK_END: cursor.position = cursor.bytes.Size() + offset; break;
        default: return -1;
    }
    return 0;
}
int ZCALLBACK CloseCursor(voidpf, voidpf) { return 0; }
int ZCALLBACK CursorError(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->failed ? 1 : 0; }

// zlib's state and window hold the inflated bytes: secret pages, each
// allocation prefixed by its size, which zfree is not told.
constexpr std::size_t SizePrefix = 16;
voidpf AllocateSecret(voidpf, uInt items, uInt size) {
    const std::size_t bytes = static_cast<std::size_t>(items) * size + SizePrefix;
    try {
        char* pages = static_cast<char*>(AllocateSecretPages(bytes));
        std::memcpy(pages, &bytes, sizeof bytes);
        return pages + SizePrefix;
    } catch (const std::bad_alloc&) {
        return Z_NULL;
    }
}
void ReleaseSecret(voidpf, voidpf address) {
    char* pages = static_cast<char*>(address) - SizePrefix;
    std::size_t bytes;
    std::memcpy(&bytes, pages, sizeof bytes);
    ReleaseSecretPages(pages, bytes);
}

// The archive as minizip sees it, closed with the object.
class Directory {
public:
    Directory(ZipBytes& bytes, ZipOutcome& outcome) : cursor_{bytes, outcome} {
        zlib_filefunc64_def functions{OpenCursor, ReadCursor,  WriteCursor, TellCursor,
                                      SeekCursor, CloseCursor, CursorError, &cursor_};
        zip_ = unzOpen2_64("", &functions);
    }
    ~Directory() {
        if (zip_) unzClose(zip_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    unzFile Zip() const { return zip_; }
    // A failure of minizip's: the source's, or the archive's.
    bool Fail(ZipProblem problem) {
        if (!cursor_.failed) cursor_.outcome.problem = problem;
        return false;
    }

private:
    Cursor cursor_;
    unzFile zip_;
};

}  // namespace

// The member's bytes as they are read: stored ones copied, deflated ones
// inflated, counted against the declared size and checked against its CRC.
class ZipReading {
public:
    ZipReading(ZipBytes& archive, std::uint64_t offset, std::uint64_t compressed, std::uint64_t declared,
               std::uint32_t crc, bool deflated)
        : archive_(archive),
          offset_(offset),
          compressedLeft_(compressed),
          declared_(declared),
          expectedCrc_(crc),
          deflated_(deflated),
          compressed_(deflated ? BufferSize : 1) {
        stream_.zalloc = AllocateSecret;
        stream_.zfree = ReleaseSecret;
        if (deflated_ && inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~ZipReading() {
        if (deflated_) inflateEnd(&stream_);
    }
    ZipReading(const ZipReading&) = delete;
    ZipReading& operator=(const ZipReading&) = delete;

    // As InputSource::Read; on -1 outcome holds the problem.
    long Read(char* buffer, std::size_t size, ZipOutcome& outcome) {
        if (ended_ || size == 0) return 0;
        long count = deflated_ ? Inflate(buffer, size, outcome) : Copy(buffer, size, outcome);
        if (count > 0) {
            crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(count));
            produced_ += static_cast<std::uint64_t>(count);
        }
        if (count >= 0 && produced_ > declared_) count = Fail(outcome);
        if (count >= 0 && ended_ && (produced_ != declared_ || crc_ != expectedCrc_)) count = Fail(outcome);
        // What was written to the caller's buffer is wiped: the caller wipes
        // only what a read hands on.
        if (count < 0) WipeBytes(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, PieceLimit)));
        return count;
    }

private:
    static constexpr std::size_t BufferSize = 1 << 16;
    // The most a read hands on, so that its count fits a long everywhere.
    static constexpr std::uint64_t PieceLimit = 1 << 20;

    static long Fail(ZipOutcome& outcome) {
        outcome.problem = ZipProblem::Damaged;
        return -1;
    }

    long Copy(char* buffer, std::size_t size, ZipOutcome& outcome) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>({size, compressedLeft_, PieceLimit}));
        const long count = archive_.ReadAt(offset_, buffer, wanted, outcome);
        if (count < 0) return -1;
        if (static_cast<std::size_t>(count) < wanted) return Fail(outcome);
        offset_ += wanted;
        compressedLeft_ -= wanted;
        ended_ = compressedLeft_ == 0;
        return count;
    }

    // Inflates into the caller's buffer until some bytes come out or the
    // stream ends. The buffer offered is cut to one byte past the declared
    // size, so that a member inflating past it is found at once.
    long Inflate(char* buffer, std::size_t size, ZipOutcome& outcome) {
        const std::uint64_t room = declared_ - std::min(produced_, declared_) + 1;
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        stream_.avail_out = static_cast<uInt>(std::min<std::uint64_t>({size, room, PieceLimit}));
        const uInt offered = stream_.avail_out;
        for (;;) {
            if (stream_.avail_in == 0 && compressedLeft_ > 0) {
                WipeBytes(compressed_.Data(), filled_);
                filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(BufferSize, compressedLeft_));
                const long count = archive_.ReadAt(offset_, compressed_.Data(), filled_, outcome);
                if (count < 0) return -1;
                if (static_cast<std::size_t>(count) < filled_) return Fail(outcome);
                offset_ += filled_;
                compressedLeft_ -= filled_;
                stream_.next_in = reinterpret_cast<Bytef*>(compressed_.Data());
                stream_.avail_in = static_cast<uInt>(filled_);
            }
            // The end of the stream may still lie in zlib's bits when all
            // the data has been read: only a call without progress tells
            // that it ends too soon.
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (stream_.avail_out != offered) break;
            if ((status != Z_OK && status != Z_BUF_ERROR) || (status == Z_BUF_ERROR && compressedLeft_ == 0))
                return Fail(outcome);
        }
        return Written(buffer);
    }
    long Written(const char* buffer) const {
        return static_cast<long>(reinterpret_cast<const char*>(stream_.next_out) - buffer);
    }

    ZipBytes& archive_;
    std::uint64_t offset_, compressedLeft_;
    const std::uint64_t declared_;
    const std::uint32_t expectedCrc_;
    const bool deflated_;
    SecretBuffer compressed_;
    std::size_t filled_ = 0;
    z_stream stream_{};
    std::uint64_t produced_ = 0;
    uLong crc_ = crc32(0, Z_NULL, 0);
    bool ended_ = false;
};

std::unique_ptr<ZipBytes> ZipAt(InputAtOffsets& input) { return std::make_unique<ZipBytesAt>(input); }

std::unique_ptr<ZipBytes> HoldZip(std::string_view start, InputSource& source, ZipOutcome& outcome) {
    outcome = ZipOutcome();
    auto held = std::make_unique<HeldZipBytes>();
    while (!start.empty()) {
        if (held->Size() == HeldZipBytesLimit) {
            outcome.problem = ZipProblem::InputPastBound;
            return nullptr;
        }
        const auto room = held->Room();
        const std::size_t count =
            std::min({room.second, start.size(), static_cast<std::size_t>(HeldZipBytesLimit - held->Size())});
        std::memcpy(room.first, start.data(), count);
        held->Grown(count);
        start.remove_prefix(count);
    }
    for (;;) {
        if (held->Size() == HeldZipBytesLimit) {
            char past[1];
            const long count = source.Read(past, sizeof past, outcome.error);
            WipeBytes(past, sizeof past);
            if (count == 0) return held;
            outcome.problem = count < 0 ? ZipProblem::SourceFailed : ZipProblem::InputPastBound;
            return nullptr;
        }
        const auto room = held->Room();
        const long count = source.Read(room.first, std::min<std::size_t>(room.second, HeldZipBytesLimit - held->Size()),
                                       outcome.error);
        if (count < 0) {
            outcome.problem = ZipProblem::SourceFailed;
            return nullptr;
        }
        if (count == 0) return held;
        held->Grown(static_cast<std::size_t>(count));
    }
}

std::unique_ptr<ZipMember> ZipMember::Open(std::unique_ptr<ZipBytes> archive, const std::vector<std::string>& names,
                                           ZipOutcome& outcome, std::uint64_t limit) {
    outcome = ZipOutcome();
    Directory directory(*archive, outcome);
    if (!directory.Zip()) {
        directory.Fail(ZipProblem::NotZip);
        return nullptr;
    }
    // Every entry of the directory, for the first of the names; a name
    // found twice makes the archive ambiguous.
    std::size_t found = names.size();
    unz64_file_pos position{};
    std::vector<bool> seen(names.size());
    char name[1024];
    unz_global_info64 global;
    if (unzGetGlobalInfo64(directory.Zip(), &global) != UNZ_OK) {
        directory.Fail(ZipProblem::Damaged);
        return nullptr;
    }
    for (int status = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(directory.Zip());
         status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(directory.Zip())) {
        unz_file_info64 info;
        if (status != UNZ_OK ||
            unzGetCurrentFileInfo64(directory.Zip(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            directory.Fail(ZipProblem::Damaged);
            return nullptr;
        }
        if (info.size_filename >= sizeof name) continue;
        const std::string_view entry(name, info.size_filename);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (entry != names[i]) continue;
            if (seen[i]) {
                outcome.problem = ZipProblem::AmbiguousMember;
                outcome.member = names[i];
                return nullptr;
            }
            seen[i] = true;
            if (i < found) {
                found = i;
                unzGetFilePos64(directory.Zip(), &position);
            }
        }
    }
    if (found == names.size()) {
        outcome.problem = ZipProblem::NoKnownMember;
        outcome.lookedFor = names;
        return nullptr;
    }

    unz_file_info64 info;
    if (unzGoToFilePos64(directory.Zip(), &position) != UNZ_OK ||
        unzGetCurrentFileInfo64(directory.Zip(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        directory.Fail(ZipProblem::Damaged);
        return nullptr;
    }
    const bool deflated = info.compression_method == Z_DEFLATED;
    if (info.flag & 1) {
        outcome.problem = ZipProblem::Encrypted;
    } else if (!deflated && info.compression_method != 0) {
        outcome.problem = ZipProblem::UnsupportedMethod;
    } else if (info.uncompressed_size > limit) {
        outcome.problem = ZipProblem::MemberPastBound;
    } else if (!deflated && info.compressed_size != info.uncompressed_size) {
        outcome.problem = ZipProblem::Damaged;
    }
    if (outcome.problem != ZipProblem::None) {
        outcome.member = names[found];
        return nullptr;
    }
    // Opened raw, minizip checks the local header and finds where the data
    // starts, and reads none of it.
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(directory.Zip(), &method, &level, 1) != UNZ_OK) {
        directory.Fail(ZipProblem::Damaged);
        return nullptr;
    }
    const std::uint64_t offset = unzGetCurrentFileZStreamPos64(directory.Zip());
    unzCloseCurrentFile(directory.Zip());
    if (offset > archive->Size() || info.compressed_size > archive->Size() - offset) {
        outcome.problem = ZipProblem::Damaged;
        return nullptr;
    }

    std::unique_ptr<ZipMember> member(new ZipMember());
    member->reading_ = std::make_unique<ZipReading>(*archive, offset, info.compressed_size, info.uncompressed_size,
                                                    static_cast<std::uint32_t>(info.crc), deflated);
    member->archive_ = std::move(archive);
    member->name_ = names[found];
    member->declaredSize_ = info.uncompressed_size;
    return member;
}

ZipMember::~ZipMember() = default;

long ZipMember::Read(char* buffer, std::size_t size, std::string& error) {
    if (outcome_.problem != ZipProblem::None) {
        error = outcome_.error.empty() ? ZipProblemName(outcome_.problem) : outcome_.error;
        return -1;
    }
    const long count = reading_->Read(buffer, size, outcome_);
    if (count < 0) error = outcome_.error.empty() ? ZipProblemName(outcome_.problem) : outcome_.error;
    return count;
}
