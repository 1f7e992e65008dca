// What one run of qelvo-cli shares: its streams, the output buffer, whether
// a failure has been reported, and the reading of its inputs.
#pragma once

#include <string>
#include <vector>

#include "base/secret_memory.h"
#include "cli/output.h"
#include "io/inputs.h"
#include "io/io.h"
#include "io/printable.h"

struct Session {
    CliEnvironment& environment;
    Output output;
    bool failed = false;
    bool progressShown = false;  // a progress line stands on standard error

    explicit Session(CliEnvironment& env) : environment(env), output(env.out) {}

    // Text on standard error, as it is.
    void WriteError(const std::string& text) {
        std::string ignored;
        environment.err.Write(text.data(), text.size(), ignored);
    }

    // Wipes a progress line off the terminal.
    void ClearProgress() {
        if (progressShown) WriteError("\r\033[K");
        progressShown = false;
    }

    // One line on standard error, after what standard output holds so far.
    void Complain(const std::string& message) {
        output.Flush();
        ClearProgress();
        WriteError("qelvo-cli: " + message + "\n");
        failed = true;
    }
};

// One input of ReadInputs, in pieces through buffer.
template <typename Input>
bool ReadInput(Session& session, const std::string& name, ByteSource& source, Input& input, SecretBuffer& buffer) {
    input.Start(name);
    std::string error;
    long count;
    do {
        if (!source.Ready() && !session.output.Flush()) return false;
        count = source.Read(buffer.Data(), buffer.Size(), error);
        if (count > 0) {
            const bool fed = input.Feed(buffer.Data(), static_cast<std::size_t>(count));
            WipeBytes(buffer.Data(), static_cast<std::size_t>(count));
            if (!fed) return false;
        }
    } while (count > 0);
    if (count < 0) {
        session.Complain(name + ": " + error);
        return true;
    }
    return input.Finish();
}

// Reads each input (standard input when there is none, or for "-") in
// pieces as they arrive: input.Start(name), input.Feed(bytes, count) for
// each piece, input.Finish() at its end. Standard output is flushed whenever
// the input has nothing more ready, so that a line typed at a terminal, or
// written by a program that waits for the answer, is answered at once. An
// input that cannot be opened or read is reported and the next one read;
// after a failed read, Finish is not called, since what came last may be cut
// short. Feed and Finish return false to stop everything (the output has
// failed). Returns false once the output has failed. The input may hold
// passwords: it is read into secret memory, and each piece wiped once fed.
template <typename Input>
bool ReadInputs(Session& session, const std::vector<std::string>& files, Input& input) {
    SecretBuffer buffer(1 << 16);
    const bool whole = ForEachInput(files, session.environment,
                                    [&](const std::string& name, ByteSource* source, const std::string& error) {
                                        if (source == nullptr) {
                                            session.Complain(name + ": " + error);
                                            return true;
                                        }
                                        return ReadInput(session, name, *source, input, buffer);
                                    });
    return whole && !session.output.Failed();
}
