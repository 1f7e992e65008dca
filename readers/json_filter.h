// The bytes of a JSON text as nlohmann-json's lexer pulls them, pulled in
// turn from a source of pieces, changed so that what the lexer holds stays
// small whatever the text:
// - a string's text (between its quotes, as written) is handed on up to
//   JsonTokenBytes, cut before a character or escape that would pass them,
//   never inside one; the rest up to the closing quote is read and checked
//   as the lexer would (UTF-8, escapes, control characters), but not handed
//   on. Its whole length, as decoded, is noted: a cut password's length
//   stays true;
// - an escape of a UTF-16 surrogate that is not half of a pair (a high one
//   not followed by the escape of a low one, or a low one alone), which the
//   lexer refuses, is handed on as \uFFFD: the string gets U+FFFD there;
// - a number's digits past JsonTokenBytes are dropped, but the first digit
//   after each '.', 'e' or sign (its value is then that of its first
//   digits; no export holds such a number);
// - outside strings, each run of blanks is handed on as one space, and the
//   lexer, which keeps every byte since the last string or number for its
//   error messages, is given the end of the text after JsonMarksLimit bytes
//   without a string or number among them (Overrun() tells why: no export
//   is written so).
// An error the lexer would find stays an error (at a byte of the same
// line), and a text without one keeps its meaning. Lines are counted here,
// in the text as read: Line() is the line of the last byte handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

constexpr std::size_t JsonTokenBytes = 4096;
constexpr std::size_t JsonMarksLimit = 1 << 16;

// Where a reader pulls its input from.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // The next piece, valid until the next call: its byte count, 0 at the
    // end of the input, -1 when reading failed.
    virtual long Next(const char*& piece) = 0;
};

class JsonTextFilter {
public:
    explicit JsonTextFilter(PieceSource& source) : source_(source) {}
    JsonTextFilter(const JsonTextFilter&) = delete;
    JsonTextFilter& operator=(const JsonTextFilter&) = delete;

    // The lexer's side: whether the text has ended, else its next byte.
    bool AtEnd() { return next_ == end_ && !Refill(); }
    char Byte() const { return *next_; }
    void Advance() { ++next_; }

    // The line (from 1) of the last byte handed on, or, once the end has
    // been handed on, of the end.
    std::uint64_t Line() const { return ended_ ? rawLine_ : next_ != out_ ? batchLine_ : previousLine_; }
    // Of the last string whose closing quote has been handed on: whether
    // its text was cut, and its whole length as decoded, in UTF-8 bytes.
    bool LastStringCut() const { return lastStringCut_; }
    std::uint64_t LastStringLength() const { return lastStringLength_; }
    // Why the text ended early: too many bytes without a string or number,
    // or the source failed.
    bool Overrun() const { return overrun_; }
    bool Failed() const { return failed_; }

private:
    enum class Context : std::uint8_t {
        Outside,
        Number,
        Text,             // in a string
        Sequence,         // in a string, within a UTF-8 sequence
        Escape,           // after a backslash
        Hex,              // within \uXXXX
        AfterHigh,        // after the escape of a high surrogate
        AfterHighEscape,  // ... and a backslash
        AfterHighHex,     // ... and \u and some of its digits
        Broken,           // after an error the lexer stops at: everything passes
    };

    bool Refill();
    void Take(unsigned char c);
    void TakeInString(unsigned char c);
    void TakeEscape(unsigned char c);
    void Put(unsigned char c) { *end_++ = static_cast<char>(c); }
    // One character of a string's text, as written: handed on while the
    // string's kept bytes stay within the bound.
    void PutUnit(const char* bytes, std::size_t count, std::uint64_t decoded);
    void PutReplacement() { PutUnit("\\uFFFD", 6, 3); }
    // A completed \uXXXX, in escape_, of this value.
    void TakeCodeUnit(unsigned value);
    // A byte the lexer stops at: handed on as it is while the string is
    // not cut, else as a byte the lexer refuses in any string.
    void Break(unsigned char c);

    PieceSource& source_;
    const char* raw_ = nullptr;
    const char* rawEnd_ = nullptr;
    std::uint64_t rawLine_ = 1;

    // The bytes made for the lexer: a batch, all of one line.
    static constexpr std::size_t OutBytes = 1024;
    char out_[OutBytes];
    char* next_ = out_;
    char* end_ = out_;
    std::uint64_t batchLine_ = 1, previousLine_ = 1;
    bool stringClosed_ = false;  // the batch ends at a string's closing quote
    bool sourceEnded_ = false, failed_ = false, overrun_ = false;
    bool ended_ = false;  // the end has been handed on

    Context context_ = Context::Outside;
    // Outside strings.
    bool spaced_ = false;          // the last byte handed on is a blank
    std::size_t marks_ = 0;        // bytes handed on since the last string or number began
    std::size_t numberBytes_ = 0;  // of the current number, handed on
    bool runStart_ = false;        // the next digit begins a run of digits
    // In a string.
    std::size_t stringKept_ = 0;                        // bytes of its text handed on
    bool cutting_ = false;                              // its text has been cut
    std::uint64_t stringLength_ = 0;                    // decoded, so far
    unsigned sequenceLeft_ = 0;                         // continuation bytes still to come
    unsigned char sequenceLow_ = 0, sequenceHigh_ = 0;  // the range of the next one
    bool sequenceKept_ = false;
    char escape_[12];  // the escape being read: \X, \uXXXX, or \uXXXX\uXXXX
    std::size_t escapeLength_ = 0;
    bool lastStringCut_ = false;
    std::uint64_t lastStringLength_ = 0;
};

// The filter's bytes as an input iterator, for nlohmann's iterator input
// adapter: only compared with an end iterator (a default one).
class JsonFilterIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    JsonFilterIterator() = default;
    explicit JsonFilterIterator(JsonTextFilter& filter) : filter_(&filter) {}

    char operator*() const { return filter_->Byte(); }
    JsonFilterIterator& operator++() {
        filter_->Advance();
        return *this;
    }
    bool operator==(const JsonFilterIterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const JsonFilterIterator& other) const { return AtEnd() != other.AtEnd(); }

private:
    bool AtEnd() const { return !filter_ || filter_->AtEnd(); }

    JsonTextFilter* filter_ = nullptr;
};
