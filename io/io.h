// The byte streams qelvo-cli reads and writes: files, pipes and terminals
// of the system, or texts in memory for tests. Failures come back as values
// with the system's reason; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/input_source.h"

class ByteSource : public InputSource {
public:
    // True when Read would not wait: bytes are ready, or the end, or an error.
    virtual bool Ready() = 0;
    // Whether a person types it at a terminal. Standard input there asks for
    // each line on standard error and reads it without echo, from its first
    // read to its end: what is typed is a password.
    virtual bool IsTerminal() { return false; }
    // At a terminal, throws away what was typed and not yet read (lines
    // pasted after the one wanted), so that no other program reads it once
    // this one ends: a shell would run it, and show it.
    virtual void DiscardTyped() {}
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all the bytes, or returns false with error set to the reason.
    virtual bool Write(const char* bytes, std::size_t size, std::string& error) = 0;
    // Whether a person is watching (a terminal), for progress reports.
    virtual bool IsTerminal() { return false; }
};

// Opens a file of the system for reading, or returns null with error set to
// the reason, in the words of the catalogue where it has them.
std::unique_ptr<ByteSource> OpenInputFile(const std::string& name, std::string& error);

// What qelvo-cli runs with: its three streams, the files it may open, and
// its clocks.
struct CliEnvironment {
    ByteSource& in;
    ByteSink& out;
    ByteSink& err;
    // Opens a file for reading, or returns null with error set to the reason.
    std::unique_ptr<ByteSource> (*openFile)(const std::string& name, std::string& error);
    // The tick count that seeds a password when no --tick is given.
    std::uint32_t (*currentTick)();
    // Seconds of a steady clock, for the audit's progress report.
    double (*seconds)();
};

// The system's own streams, files and clocks.
class SystemStreams {
public:
    SystemStreams();
    ~SystemStreams();
    SystemStreams(const SystemStreams&) = delete;
    SystemStreams& operator=(const SystemStreams&) = delete;
    CliEnvironment& Environment() { return environment_; }

private:
    std::unique_ptr<ByteSource> in_;
    std::unique_ptr<ByteSink> out_, err_;
    CliEnvironment environment_;
};

// The program's arguments, without its name, in UTF-8 (on Windows read from
// the wide command line, whatever the code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
