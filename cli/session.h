// What one run of qelvo-cli shares: its streams, the output buffer, whether
// a failure has been reported, and the reading of its inputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/secret_memory.h"
#include "cli/output.h"
#include "i18n/catalogue.h"
#include "io/io.h"

// A name or text for a one-line message, bare: its control characters
// escaped as EscapeControls does (options.h), every other byte as it is.
std::string Printable(const std::string& text);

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
    static const std::vector<std::string> standardInputOnly = {"-"};
    SecretBuffer buffer(1 << 16);
    for (const std::string& file : files.empty() ? standardInputOnly : files) {
        const bool standardInput = file == "-";
        const std::string name = standardInput ? _("standard input") : Printable(file);
        std::string error;
        std::unique_ptr<ByteSource> opened;
        if (!standardInput && !(opened = session.environment.openFile(file, error))) {
            session.Complain(name + ": " + error);
            continue;
        }
        ByteSource& source = standardInput ? session.environment.in : *opened;
        input.Start(name);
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
        } else if (!input.Finish()) {
            return false;
        }
    }
    return !session.output.Failed();
}
