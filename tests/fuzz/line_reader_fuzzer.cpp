// The line reader of --rate and --find, fed an input whole and in pieces of
// random sizes: it must give the same lines either way, the lines a plain
// splitter finds, and stop exactly where its sink asks it to.
//
// Input: two bytes seed the piece sizes, a third bounds them (1 to 256) and
// names the line to stop at; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exports/line_reader.h"
#include "fuzz_check.h"
#include "reference.h"

namespace {

struct Collected {
    LineReader* reader = nullptr;
    std::vector<std::string> lines;
    std::string current;
    std::size_t stopAfter = SIZE_MAX;  // End returns false after this many lines

    bool Add(const char* bytes, std::size_t count) {
        Require(lines.size() < stopAfter, "a byte handed on after the sink asked to stop");
        current.append(bytes, count);
        return true;
    }
    bool End() {
        Require(lines.size() < stopAfter, "a line ended after the sink asked to stop");
        lines.push_back(current);
        current.clear();
        Require(reader->LineNumber() == lines.size(), "LineNumber is not the number of the line just ended");
        return lines.size() < stopAfter;
    }
};

// Feeds the text in pieces, stopping when Feed or Finish says so; returns
// whether the reader stopped.
bool Read(const std::string& text, PieceSizes* pieces, Collected& collected) {
    LineReader reader;
    collected.reader = &reader;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t size = pieces ? std::min(pieces->Next(), text.size() - offset) : text.size();
        if (!reader.Feed(text.data() + offset, size, collected)) return true;
        offset += size;
        const std::uint64_t ended = collected.lines.size();
        Require(reader.LineNumber() == ended || reader.LineNumber() == ended + 1,
                "LineNumber neither the line just ended nor the one being read");
    }
    return !reader.Finish(collected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const std::uint32_t seed = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const std::size_t maxPiece = 1 + data[2];
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::vector<std::string> expected = reference::Lines(text);

    Collected whole;
    Require(!Read(text, nullptr, whole), "stopped without being asked");
    if (whole.lines != expected) Fail("fed whole, the lines differ from the plain splitter's");

    PieceSizes pieces(seed, maxPiece);
    Collected pieced;
    Require(!Read(text, &pieces, pieced), "stopped without being asked");
    if (pieced.lines != expected) Fail("fed in pieces, the lines differ from the plain splitter's");

    // Stopped at a line: Feed (or Finish) returns false there and hands on
    // nothing after it.
    if (!expected.empty()) {
        PieceSizes again(seed, maxPiece);
        Collected stopped;
        stopped.stopAfter = 1 + data[2] % expected.size();
        Require(Read(text, &again, stopped), "did not stop when the sink asked");
        Require(stopped.lines.size() == stopped.stopAfter, "stopped at another line");
        for (std::size_t i = 0; i < stopped.lines.size(); ++i)
            Require(stopped.lines[i] == expected[i], "a line before the stop differs");
    }
    return 0;
}
