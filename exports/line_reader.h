// Splits text that arrives in pieces of any size into lines, in constant
// memory: a line's bytes are handed on as they arrive, never gathered.
//
// A line ends at "\n" or "\r\n"; a '\r' at the very end of the input is
// dropped too, and a last line without a line end still counts. One UTF-8
// byte-order mark at the very start, as Notepad writes it, is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_order_mark.h"

class LineReader {
public:
    // Hands the bytes to sink.Add(bytes, count) and calls sink.End() at each
    // line end. Either may return false to stop: the rest of the piece is
    // then left unread, and Feed returns false.
    template <typename Sink>
    bool Feed(const char* bytes, std::size_t count, Sink& sink) {
        const char* piece = bytes;
        const char* const end = bytes + count;
        if (markMatched_ < sizeof Utf8ByteOrderMark && !SkipByteOrderMark(piece, end, sink)) return false;
        while (piece != end) {
            const auto* newline =
                static_cast<const char*>(std::memchr(piece, '\n', static_cast<std::size_t>(end - piece)));
            const char* const stop = newline ? newline : end;
            if (stop != piece) {
                if (returnHeld_ && !sink.Add("\r", 1)) return false;
                const auto n = static_cast<std::size_t>(stop - piece);
                returnHeld_ = piece[n - 1] == '\r';
                inLine_ = true;
                if (!sink.Add(piece, n - (returnHeld_ ? 1 : 0))) return false;
            }
            if (!newline) break;
            returnHeld_ = inLine_ = false;
            ++linesEnded_;
            if (!sink.End()) return false;
            piece = newline + 1;
        }
        return true;
    }

    // The end of the input: ends a last line that has no line end.
    template <typename Sink>
    bool Finish(Sink& sink) {
        if (markMatched_ > 0 && markMatched_ < sizeof Utf8ByteOrderMark) {
            // The input was a mere start of the mark: those bytes are text.
            const std::size_t partial = markMatched_;
            markMatched_ = sizeof Utf8ByteOrderMark;
            inLine_ = true;
            if (!sink.Add(Utf8ByteOrderMark, partial)) return false;
        }
        markMatched_ = sizeof Utf8ByteOrderMark;
        if (!inLine_) return true;
        returnHeld_ = inLine_ = false;
        ++linesEnded_;
        return sink.End();
    }

    // The number of the line being read (1 for the first), or, after its
    // End, of the line just ended.
    std::uint64_t LineNumber() const { return linesEnded_ + (inLine_ ? 1 : 0); }

private:
    // Matches the mark's bytes across pieces. Bytes that turn out not to be
    // the mark go on as text.
    template <typename Sink>
    bool SkipByteOrderMark(const char*& piece, const char* end, Sink& sink) {
        while (piece != end && markMatched_ < sizeof Utf8ByteOrderMark) {
            if (*piece != Utf8ByteOrderMark[markMatched_]) {
                const std::size_t partial = markMatched_;
                markMatched_ = sizeof Utf8ByteOrderMark;
                if (partial == 0) return true;
                inLine_ = true;
                return sink.Add(Utf8ByteOrderMark, partial);
            }
            ++markMatched_;
            ++piece;
        }
        return true;
    }

    std::size_t markMatched_ = 0;  // bytes of the mark seen so far; 3 once decided
    bool returnHeld_ = false;      // a '\r' that a following '\n' makes a line end
    bool inLine_ = false;
    std::uint64_t linesEnded_ = 0;
};
