// A byte stream that a reader pulls its input from: a file, a pipe, a
// terminal, or a text in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An input read at any offset, where it lies: a regular file. A zip is read
// so, since its directory stands at its end.
class InputAtOffsets {
public:
    virtual ~InputAtOffsets() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to size bytes at offset (fewer only at the end): the count,
    // or -1 with error set to the reason.
    virtual long ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::string& error) = 0;
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // Reads what is there, up to size bytes, waiting for at least one: the
    // count, 0 at the end of the input, or -1 with error set to the reason.
    virtual long Read(char* buffer, std::size_t size, std::string& error) = 0;
    // The same input, from where the first Read started, read at any
    // offset; null when it cannot be (a pipe, a terminal, a text). Valid as
    // long as the source.
    virtual InputAtOffsets* AtOffsets() { return nullptr; }
};
