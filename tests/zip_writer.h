// Writes small zip archives for the tests, header by header, with the
// sizes, CRC, flags and method a test sets (true or not).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zip_writer {

enum Method : std::uint16_t { Stored = 0, Deflated = 8 };

struct Member {
    Member(std::string memberName, std::string memberData, Method how = Deflated)
        : name(std::move(memberName)), data(std::move(memberData)), compression(how) {}

    std::string name, data;
    Method compression = Deflated;
    // What the headers say, when not the truth.
    std::optional<std::string> deflated;  // the member's compressed bytes
    std::optional<std::uint64_t> declaredSize, compressedSize;
    std::optional<std::uint32_t> crc;
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> method;
};

// Raw deflate, as zip keeps it.
inline std::string Deflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Sizes past 32 bits are written as 0xFFFFFFFF with a zip64 extra field.
inline std::string WriteZip(const std::vector<Member>& members) {
    std::string zip, directory;
    for (const Member& m : members) {
        const std::string body = m.deflated ? *m.deflated : m.compression == Deflated ? Deflate(m.data) : m.data;
        const std::uint64_t size = m.declaredSize.value_or(m.data.size());
        const std::uint64_t compressed = m.compressedSize.value_or(body.size());
        const std::uint32_t crc = m.crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
        const bool zip64 = size >= 0xFFFFFFFF || compressed >= 0xFFFFFFFF;
        std::string extra;
        if (zip64) {
            Put(extra, 1, 2);
            Put(extra, 16, 2);
            Put(extra, size, 8);
            Put(extra, compressed, 8);
        }
        auto common = [&](std::string& out) {
            Put(out, zip64 ? 45 : 20, 2);  // version needed
            Put(out, m.flags, 2);
            Put(out, m.method.value_or(m.compression), 2);
            Put(out, 0, 2);     // time
            Put(out, 0x21, 2);  // date: 1 January 1980
            Put(out, crc, 4);
            Put(out, zip64 ? 0xFFFFFFFF : compressed, 4);
            Put(out, zip64 ? 0xFFFFFFFF : size, 4);
            Put(out, m.name.size(), 2);
            Put(out, extra.size(), 2);
        };
        const std::uint64_t offset = zip.size();
        Put(zip, 0x04034b50, 4);
        common(zip);
        zip += m.name + extra + body;
        Put(directory, 0x02014b50, 4);
        Put(directory, 45, 2);  // version made by
        common(directory);
        Put(directory, 0, 2);  // comment
        Put(directory, 0, 2);  // disk
        Put(directory, 0, 2);  // internal attributes
        Put(directory, 0, 4);  // external attributes
        Put(directory, offset, 4);
        directory += m.name + extra;
    }
    const std::uint64_t start = zip.size();
    zip += directory;
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);  // disks
    Put(zip, members.size(), 2);
    Put(zip, members.size(), 2);
    Put(zip, directory.size(), 4);
    Put(zip, start, 4);
    Put(zip, 0, 2);  // comment
    return zip;
}

}  // namespace zip_writer
