// The bytes of a JSON text as nlohmann-json's lexer pulls them, pulled in
// turn from a source of pieces, changed so that what the lexer holds stays
// small whatever the text, and so that it reads little more than what the
// reader needs:
// - a string's text (between its quotes, as written) is handed on up to
//   JsonTokenBytes, cut before a character or escape that would pass them,
//   never inside one; the rest up to the closing quote is read and checked
//   as the lexer would (UTF-8, escapes, control characters), but not handed
//   on. Its whole length, as decoded, is noted (CutString): a cut
//   password's length stays true;
// - an escape of a UTF-16 surrogate that is not half of a pair (a high one
//   not followed by the escape of a low one, or a low one alone), which the
//   lexer refuses, is handed on as \uFFFD: the string gets U+FFFD there;
// - a key that is none of the keys the reader asked for, written plainly
//   (printable ASCII), is handed on empty, and so are the texts of its
//   value and within it (still checked as above): the reader's parser
//   sees "" for them. A key written with an escape or other characters is
//   handed on as written;
// - a number's digits past JsonTokenBytes are dropped, but the first digit
//   after each '.' or sign (its value is then that of its first digits; no
//   export holds such a number). Its exponent is held until the number
//   ends and handed on as its value, lowered where the number would pass
//   10^300, to bring it to that order: the lexer refuses a number beyond a
//   double's range, and one so large is a number all the same (and no more
//   equals 1 than it did);
// - outside strings, blanks are dropped, but one after a number or word, and the
//   lexer, which keeps every byte since the last string or number for its
//   error messages, is given the end of the text after JsonMarksLimit bytes
//   without a string or number among them (Overrun() tells why: no export
//   is written so).
// An error the lexer would find stays an error (at a byte of the same
// line), and a text without one keeps its structure and the texts the
// reader needs. Lines are counted here, in the text as read: Line() is the
// line of the last byte handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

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
    // keys: the count keys whose values the reader needs (plain ASCII, at
    // most MaxKeyBytes each), which must outlive the filter.
    static constexpr std::size_t MaxKeyBytes = 16;
    JsonTextFilter(PieceSource& source, const std::string_view* keys, std::size_t count)
        : source_(source), keys_(keys), keysEnd_(keys + count) {
        for (const std::string_view* key = keys_; key != keysEnd_; ++key) keyLengths_ |= 1u << key->size();
    }
    JsonTextFilter(const JsonTextFilter&) = delete;
    JsonTextFilter& operator=(const JsonTextFilter&) = delete;

    // The lexer's side: whether the text has ended, else its next byte.
    bool AtEnd() { return next_ == end_ && !Refill(); }
    char Byte() const { return *next_; }
    void Advance() { ++next_; }

    // The line (from 1) of the last byte handed on, or, once the end has
    // been handed on, of the end.
    std::uint64_t Line() const;
    // Whether the text of the string handed on as the count-th (from 1;
    // keys and values alike) was cut, and then its whole length as decoded,
    // in UTF-8 bytes. Asked when the lexer has read that string: the
    // filter goes no further than the closing quote of a cut string.
    bool CutString(std::uint64_t count, std::uint64_t& length) const {
        if (count != cutString_) return false;
        length = cutLength_;
        return true;
    }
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
    // The value of a key the reader did not ask for.
    enum class Skip : std::uint8_t {
        None,
        Key,        // after the key: a colon comes
        Value,      // after the colon: a text is handed on empty, a container skipped
        Container,  // within a skipped container
    };

    bool Refill();
    // The next piece of the source at raw_, or its end (sourceEnded_, failed_).
    void Pull();
    // Takes the run of a string's plain text at raw_; true when the batch is full.
    bool TakePlainRun();
    // Passes over the blanks outside strings at raw_; true when the batch
    // holds as many lines as it can.
    bool SkipBlanks();
    // Counts a line end; false when the batch holds as many lines as it can.
    bool NewLine();
    void Take(unsigned char c);
    void TakeOutside(unsigned char c);
    void TakeInString(unsigned char c);
    void TakeText(unsigned char c);
    void TakePlain(unsigned char c);  // printable ASCII but the quote and the backslash
    // A byte that may begin a UTF-8 sequence, whose next bytes must fit it.
    void StartSequence(unsigned char c);
    void TakeContinuation(unsigned char c);
    void TakeEscape(unsigned char c);
    void TakeHexDigit(unsigned char c);
    // After the escape of a high surrogate: a low one's escape, or else a
    // replacement and the byte read afresh.
    void TakeAfterHigh(unsigned char c);
    void TakeAfterHighEscape(unsigned char c);
    void TakeLowHexDigit(unsigned char c);
    void StartNumber(unsigned char c);
    void TakeNumber(unsigned char c);
    void CountDigit(unsigned char c);
    // The number has ended: its exponent is handed on.
    void EndNumber();
    void PutExponent(bool negative, std::uint64_t value);
    void OpenString();
    void CloseString();
    void Put(unsigned char c) { *end_++ = static_cast<char>(c); }
    // One character of a string's text, as written: handed on while the
    // string's kept bytes stay within the bound.
    void PutUnit(const char* bytes, std::size_t count, std::uint64_t decoded);
    void PutReplacement() { PutUnit("\\uFFFD", 6, 3); }
    // A completed \uXXXX, in escape_, of this value.
    void TakeCodeUnit(unsigned value);
    // The key being read is written otherwise than plainly: from here on it
    // is an ordinary string, handed on as written.
    void KeepKey();
    // A byte the lexer stops at: handed on as it is while the string is
    // not cut, else as a byte the lexer refuses in any string.
    void Break(unsigned char c);

    PieceSource& source_;
    const std::string_view* const keys_;
    const std::string_view* const keysEnd_;
    std::uint32_t keyLengths_ = 0;  // bit n: a key of n bytes is asked for
    const char* raw_ = nullptr;
    const char* rawEnd_ = nullptr;
    std::uint64_t rawLine_ = 1;
    bool sourceEnded_ = false, failed_ = false, overrun_ = false;

    // The bytes made for the lexer, a batch at a time; a batch ends when
    // full, or at the closing quote of a cut string.
    static constexpr std::size_t OutBytes = 1024;
    char out_[OutBytes];
    char* next_ = out_;
    char* end_ = out_;
    bool ended_ = false;  // the end has been handed on
    // The lines of the batch: its first byte's, and where each later line
    // begins in it.
    struct LineStart {
        std::size_t offset;
        std::uint64_t line;
    };
    static constexpr std::size_t MaxLineStarts = 64;
    std::uint64_t batchLine_ = 1, previousLine_ = 1;
    LineStart lineStarts_[MaxLineStarts];
    std::size_t lineStartCount_ = 0;

    Context context_ = Context::Outside;
    // Outside strings: the structure, for telling keys from values.
    std::size_t marks_ = 0;      // bytes handed on since the last string or number began
    std::uint64_t objects_ = 0;  // bit d: the container at depth d (the first 64) is an object
    std::size_t depth_ = 0;
    bool keyNext_ = false;  // a string here is a key
    bool wordEnd_ = false;  // the last byte handed on ends a number or word: a blank must follow it
    Skip skip_ = Skip::None;
    std::size_t skipDepth_ = 0;
    std::size_t numberBytes_ = 0;  // of the current number, handed on
    bool runStart_ = false;        // the next digit begins a run of digits
    // The current number's magnitude, by the digits handed on, and its
    // exponent, held until it ends.
    enum class NumberPart : std::uint8_t { Integer, Fraction, Exponent, Spent };
    NumberPart numberPart_ = NumberPart::Integer;
    std::size_t integerDigits_ = 0;  // 0 while (or when) the integer part is 0
    bool integerZero_ = false;       // the integer part begins with 0
    std::size_t fractionZeros_ = 0;  // before the first other digit of the fraction
    bool fractionNonZero_ = false;
    char exponentMark_ = 0, exponentSign_ = 0;
    std::uint64_t exponent_ = 0;  // its digits' value, up to MaxExponent
    std::size_t exponentDigits_ = 0;
    // In a string.
    std::uint64_t strings_ = 0;  // strings handed on
    bool skipped_ = false;       // handed on empty
    bool cutting_ = false;       // its text has been cut (or skipped)
    std::size_t stringKept_ = 0;
    std::uint64_t stringLength_ = 0;  // decoded, so far
    bool keyHeld_ = false;            // a key whose plain text is held in key_ until it ends
    bool keyDropped_ = false;         // a key too long for any asked for: its value is skipped
    char key_[MaxKeyBytes];
    std::size_t keyLength_ = 0;
    unsigned sequenceLeft_ = 0;                         // continuation bytes still to come
    unsigned char sequenceLow_ = 0, sequenceHigh_ = 0;  // the range of the next one
    bool sequenceKept_ = false;
    char escape_[12];  // the escape being read: \X, \uXXXX, or \uXXXX\uXXXX
    std::size_t escapeLength_ = 0;
    std::uint64_t cutString_ = 0, cutLength_ = 0;  // the last string cut, and its whole length
    bool cutClosed_ = false;                       // the batch ends here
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
