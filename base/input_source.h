// A byte stream that a reader pulls its input from: a file, a pipe, a
// terminal, or a text in memory.
#pragma once

#include <cstddef>
#include <string>

class InputSource {
public:
    virtual ~InputSource() = default;
    // Reads what is there, up to size bytes, waiting for at least one: the
    // count, 0 at the end of the input, or -1 with error set to the reason.
    virtual long Read(char* buffer, std::size_t size, std::string& error) = 0;
};
