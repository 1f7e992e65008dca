#include "exports/json/json_filter.h"

#include <algorithm>

#include "base/secret_memory.h"
#include "base/utf8.h"

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The bytes of a string's text that stand for themselves: printable ASCII
// but the quote and backslash.
constexpr struct PlainTable {
    bool plain[256] = {};
    constexpr PlainTable() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
} PlainText;

bool IsPlainText(unsigned char c) { return PlainText.plain[c]; }

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned HexValue(const char* digits) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i)
        value = value * 16 + static_cast<unsigned>(HexDigit(static_cast<unsigned char>(digits[i])));
    return value;
}

constexpr std::size_t TrackedDepth = 64;  // the containers whose kind is kept

}  // namespace

std::uint64_t JsonTextFilter::Line() const {
    if (ended_) return rawLine_;
    if (next_ == out_) return previousLine_;
    const auto offset = static_cast<std::size_t>(next_ - 1 - out_);
    std::uint64_t line = batchLine_;
    for (std::size_t i = 0; i < lineStartCount_ && lineStarts_[i].offset <= offset; ++i) line = lineStarts_[i].line;
    return line;
}

inline void JsonTextFilter::Pull() {
    const char* piece = nullptr;
    const long count = source_.Next(piece);
    if (count <= 0) {
        failed_ = count < 0;
        sourceEnded_ = true;
        return;
    }
    raw_ = piece;
    rawEnd_ = piece + count;
}

// TakePlainRun and SkipBlanks walk a run in locals and store the members
// once at its end: members would be stored at every byte.
inline bool JsonTextFilter::TakePlainRun() {
    const char* plain = raw_;
    const char* stop = rawEnd_;
    if (keyHeld_) {
        if (static_cast<std::size_t>(stop - plain) > MaxKeyBytes - keyLength_)
            stop = plain + (MaxKeyBytes - keyLength_);
        char* key = key_ + keyLength_;
        while (plain != stop && IsPlainText(static_cast<unsigned char>(*plain))) *key++ = *plain++;
        keyLength_ = static_cast<std::size_t>(key - key_);
    } else if (cutting_) {
        while (plain != stop && IsPlainText(static_cast<unsigned char>(*plain))) ++plain;
    } else {
        const std::size_t room =
            std::min(OutBytes - 16 - static_cast<std::size_t>(end_ - out_), JsonTokenBytes - stringKept_);
        if (room < static_cast<std::size_t>(stop - plain)) stop = plain + room;
        char* out = end_;
        while (plain != stop && IsPlainText(static_cast<unsigned char>(*plain))) *out++ = *plain++;
        end_ = out;
        stringKept_ += static_cast<std::size_t>(plain - raw_);
    }
    stringLength_ += static_cast<std::size_t>(plain - raw_);
    raw_ = plain;
    return static_cast<std::size_t>(end_ - out_) + 16 > OutBytes;
}

inline bool JsonTextFilter::SkipBlanks() {
    const char* blank = raw_;
    const char* const end = rawEnd_;
    bool full = false;
    for (; blank != end; ++blank) {
        const char b = *blank;
        if (b == ' ' || b == '\t' || b == '\r') continue;
        if (b != '\n') break;
        full = !NewLine();
        if (full) {
            ++blank;
            break;
        }
    }
    raw_ = blank;
    return full;
}

bool JsonTextFilter::Refill() {
    if (next_ != out_) previousLine_ = Line();
    // The lexer has read the batch: its passwords need not wait here.
    WipeBytes(out_, static_cast<std::size_t>(end_ - out_));
    next_ = end_ = out_;
    lineStartCount_ = 0;
    for (;;) {
        if (raw_ == rawEnd_) {
            if (sourceEnded_ && context_ == Context::Number) EndNumber();
            if (end_ != out_) return true;
            if (overrun_ || failed_ || sourceEnded_) {
                ended_ = true;
                return false;
            }
            Pull();
            continue;
        }
        if (end_ == out_) batchLine_ = rawLine_;
        // Runs of a string's plain text, and of blanks outside strings, go
        // by whole.
        if (context_ == Context::Text) {
            if (TakePlainRun()) return true;
            if (raw_ == rawEnd_) continue;
        } else if (context_ == Context::Outside && !wordEnd_) {
            if (SkipBlanks()) return true;
            if (raw_ == rawEnd_) continue;
        }
        const auto c = static_cast<unsigned char>(*raw_++);
        Take(c);
        if (overrun_) {
            raw_ = rawEnd_;
            continue;
        }
        if (c == '\n' && !NewLine()) return true;
        if (cutClosed_) {
            cutClosed_ = false;
            return true;
        }
        if (static_cast<std::size_t>(end_ - out_) + 16 > OutBytes) return true;
    }
}

bool JsonTextFilter::NewLine() {
    ++rawLine_;
    const auto offset = static_cast<std::size_t>(end_ - out_);
    if (offset == 0) {
        batchLine_ = rawLine_;
        return true;
    }
    if (lineStartCount_ > 0 && lineStarts_[lineStartCount_ - 1].offset == offset) {
        lineStarts_[lineStartCount_ - 1].line = rawLine_;
        return true;
    }
    lineStarts_[lineStartCount_++] = {offset, rawLine_};
    return lineStartCount_ < MaxLineStarts;
}

void JsonTextFilter::Take(unsigned char c) {
    switch (context_) {
        case Context::Outside: TakeOutside(c); return;
        case Context::Number:
            if (IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
                TakeNumber(c);
                return;
            }
            EndNumber();
            TakeOutside(c);
            return;
        case Context::Broken: Put(c); return;
        default: TakeInString(c); return;
    }
}

// Outside strings and numbers. A blank is handed on only after a number or
// a word (true, false, null, or a fault), which it keeps apart from what
// follows ("1 2", "fals e"); other blanks separate nothing.
void JsonTextFilter::TakeOutside(unsigned char c) {
    if (IsBlank(c)) {
        if (wordEnd_) {
            wordEnd_ = false;
            Put(' ');
            ++marks_;
        }
        return;
    }
    wordEnd_ = false;
    if (c == '"') {
        OpenString();
        return;
    }
    // A value, or what ends one: the value of a key not asked for is over,
    // unless it is a container being skipped.
    if (skip_ == Skip::Key && c == ':') {
        skip_ = Skip::Value;
    } else if (skip_ == Skip::Value && (c == '{' || c == '[')) {
        skip_ = Skip::Container;
        skipDepth_ = depth_ + 1;
    } else if (skip_ != Skip::Container) {
        skip_ = Skip::None;
    }
    if (IsDigit(c) || c == '-') {
        StartNumber(c);
        return;
    }
    if (++marks_ > JsonMarksLimit) {
        overrun_ = true;
        return;
    }
    Put(c);
    switch (c) {
        case '{':
        case '[':
            if (depth_ < TrackedDepth) {
                const std::uint64_t bit = std::uint64_t(1) << depth_;
                objects_ = c == '{' ? objects_ | bit : objects_ & ~bit;
            }
            ++depth_;
            keyNext_ = c == '{';
            break;
        case '}':
        case ']':
            if (depth_ > 0) --depth_;
            if (skip_ == Skip::Container && depth_ < skipDepth_) skip_ = Skip::None;
            keyNext_ = false;
            break;
        case ',': keyNext_ = depth_ > 0 && depth_ <= TrackedDepth && (objects_ >> (depth_ - 1) & 1) != 0; break;
        case ':': keyNext_ = false; break;
        default:
            keyNext_ = false;
            wordEnd_ = true;
            break;
    }
}

namespace {

// Numbers are kept under 10^MaxMagnitude, far within a double's range; an
// exponent's value is held up to MaxExponent, past which a number is far
// beyond that range, or rounds to 0, whatever its digits.
constexpr std::int64_t MaxMagnitude = 300;
constexpr std::uint64_t MaxExponent = 999999999;

}  // namespace

void JsonTextFilter::StartNumber(unsigned char c) {
    context_ = Context::Number;
    marks_ = 0;
    numberBytes_ = 1;
    runStart_ = c == '-';
    keyNext_ = false;
    wordEnd_ = true;
    numberPart_ = NumberPart::Integer;
    integerDigits_ = 0;
    integerZero_ = false;
    fractionZeros_ = 0;
    fractionNonZero_ = false;
    exponentMark_ = exponentSign_ = 0;
    exponent_ = 0;
    exponentDigits_ = 0;
    Put(c);
    if (IsDigit(c)) CountDigit(c);
}

void JsonTextFilter::CountDigit(unsigned char c) {
    if (numberPart_ == NumberPart::Integer) {
        if (integerDigits_ == 0 && !integerZero_ && c == '0') {
            integerZero_ = true;
        } else if (!integerZero_) {
            ++integerDigits_;
        }
    } else if (numberPart_ == NumberPart::Fraction && !fractionNonZero_) {
        if (c == '0') {
            ++fractionZeros_;
        } else {
            fractionNonZero_ = true;
        }
    }
}

// A byte of a number, or of what the lexer refuses as one: the digits and
// marks of its integer and fraction go on as they come, its exponent is held.
void JsonTextFilter::TakeNumber(unsigned char c) {
    if (numberPart_ == NumberPart::Exponent) {
        if (IsDigit(c)) {
            exponent_ = std::min<std::uint64_t>(exponent_ * 10 + (c - '0'), MaxExponent);
            ++exponentDigits_;
            return;
        }
        if ((c == '+' || c == '-') && exponentSign_ == 0 && exponentDigits_ == 0) {
            exponentSign_ = static_cast<char>(c);
            return;
        }
        // No number: the exponent goes on as it came, and the lexer stops here.
        EndNumber();
        context_ = Context::Number;
    } else if (numberPart_ != NumberPart::Spent && (c == 'e' || c == 'E')) {
        numberPart_ = NumberPart::Exponent;
        exponentMark_ = static_cast<char>(c);
        return;
    }
    if (IsDigit(c)) {
        if (numberBytes_ < JsonTokenBytes || runStart_) {
            Put(c);
            ++numberBytes_;
            CountDigit(c);
        }
        runStart_ = false;
        return;
    }
    if (c == '.' && numberPart_ == NumberPart::Integer) numberPart_ = NumberPart::Fraction;
    Put(c);
    ++numberBytes_;
    runStart_ = true;
}

void JsonTextFilter::EndNumber() {
    context_ = Context::Outside;
    if (numberPart_ == NumberPart::Spent) return;
    const bool held = numberPart_ == NumberPart::Exponent;
    numberPart_ = NumberPart::Spent;
    const std::int64_t exponent =
        exponentSign_ == '-' ? -static_cast<std::int64_t>(exponent_) : static_cast<std::int64_t>(exponent_);
    // The number lies below 10^magnitude, and at or above a tenth of it.
    std::int64_t magnitude = 0;
    bool zero = false;
    if (integerDigits_ > 0) {
        magnitude = static_cast<std::int64_t>(integerDigits_) + exponent;
    } else if (fractionNonZero_) {
        magnitude = exponent - static_cast<std::int64_t>(fractionZeros_);
    } else {
        zero = true;
    }
    const bool lowered = !zero && magnitude > MaxMagnitude && (!held || exponentDigits_ > 0);
    if (!held && !lowered) return;
    Put(held ? static_cast<unsigned char>(exponentMark_) : 'e');
    if (!lowered) {
        // As written; an exponent without digits stays one the lexer refuses.
        if (exponentSign_ != 0) Put(static_cast<unsigned char>(exponentSign_));
        if (exponentDigits_ > 0) PutExponent(false, exponent_);
        return;
    }
    const std::int64_t value = exponent - (magnitude - MaxMagnitude);
    PutExponent(value < 0, static_cast<std::uint64_t>(value < 0 ? -value : value));
}

void JsonTextFilter::PutExponent(bool negative, std::uint64_t value) {
    if (negative) Put('-');
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) Put(static_cast<unsigned char>(digits[--count]));
}

void JsonTextFilter::OpenString() {
    context_ = Context::Text;
    marks_ = 0;
    ++strings_;
    stringKept_ = 0;
    stringLength_ = 0;
    skipped_ = skip_ == Skip::Value || skip_ == Skip::Container;
    if (skip_ != Skip::Container) skip_ = Skip::None;
    cutting_ = skipped_;
    keyHeld_ = keyNext_ && !skipped_;
    keyDropped_ = false;
    keyLength_ = 0;
    keyNext_ = false;
    Put('"');
}

void JsonTextFilter::CloseString() {
    context_ = Context::Outside;
    if (keyHeld_) {
        keyHeld_ = false;
        const std::string_view key(key_, keyLength_);
        if ((keyLengths_ >> keyLength_ & 1) != 0 && std::find(keys_, keysEnd_, key) != keysEnd_) {
            for (char c : key) Put(static_cast<unsigned char>(c));
        } else {
            skip_ = Skip::Key;  // handed on empty, and its value skipped
        }
    } else if (keyDropped_) {
        skip_ = Skip::Key;
    } else if (cutting_ && !skipped_) {
        cutString_ = strings_;
        cutLength_ = stringLength_;
        cutClosed_ = true;
    }
    Put('"');
}

void JsonTextFilter::KeepKey() {
    keyHeld_ = false;
    for (std::size_t i = 0; i < keyLength_; ++i) Put(static_cast<unsigned char>(key_[i]));
    stringKept_ = keyLength_;
}

void JsonTextFilter::TakeInString(unsigned char c) {
    switch (context_) {
        case Context::Text: TakeText(c); return;
        case Context::Sequence: TakeContinuation(c); return;
        case Context::Escape: TakeEscape(c); return;
        case Context::Hex: TakeHexDigit(c); return;
        case Context::AfterHigh: TakeAfterHigh(c); return;
        case Context::AfterHighEscape: TakeAfterHighEscape(c); return;
        case Context::AfterHighHex: TakeLowHexDigit(c); return;
        default: return;
    }
}

void JsonTextFilter::TakeText(unsigned char c) {
    if (IsPlainText(c)) {
        TakePlain(c);
        return;
    }
    if (c == '"') {
        CloseString();
        return;
    }
    if (keyHeld_) KeepKey();
    if (c == '\\') {
        escape_[0] = '\\';
        escapeLength_ = 1;
        context_ = Context::Escape;
        return;
    }
    StartSequence(c);
}

void JsonTextFilter::TakePlain(unsigned char c) {
    ++stringLength_;
    if (keyHeld_) {
        if (keyLength_ < MaxKeyBytes) {
            key_[keyLength_++] = static_cast<char>(c);
        } else {  // longer than any key asked for
            keyHeld_ = false;
            keyDropped_ = skipped_ = cutting_ = true;
        }
    } else if (!cutting_ && stringKept_ < JsonTokenBytes) {
        Put(c);
        ++stringKept_;
    } else {
        cutting_ = true;
    }
}

void JsonTextFilter::StartSequence(unsigned char c) {
    const Utf8Lead lead = Utf8LeadOf(c);
    if (lead.length < 2) {
        Break(c);  // a control character, a continuation byte, or no UTF-8 at all
        return;
    }
    stringLength_ += lead.length;
    sequenceKept_ = !cutting_ && stringKept_ + lead.length <= JsonTokenBytes;
    if (sequenceKept_) {
        Put(c);
        stringKept_ += lead.length;
    } else {
        cutting_ = true;
    }
    sequenceLeft_ = static_cast<unsigned>(lead.length - 1);
    sequenceLow_ = lead.low;
    sequenceHigh_ = lead.high;
    context_ = Context::Sequence;
}

void JsonTextFilter::TakeContinuation(unsigned char c) {
    if (c < sequenceLow_ || c > sequenceHigh_) {
        Break(c);
        return;
    }
    if (sequenceKept_) Put(c);
    sequenceLow_ = Utf8ContinuationLow;
    sequenceHigh_ = Utf8ContinuationHigh;
    if (--sequenceLeft_ == 0) context_ = Context::Text;
}

void JsonTextFilter::TakeHexDigit(unsigned char c) {
    if (HexDigit(c) < 0) {
        Break(c);
        return;
    }
    escape_[escapeLength_++] = static_cast<char>(c);
    if (escapeLength_ == 6) TakeCodeUnit(HexValue(escape_ + 2));
}

void JsonTextFilter::TakeAfterHigh(unsigned char c) {
    if (c == '\\') {
        escape_[escapeLength_++] = '\\';
        context_ = Context::AfterHighEscape;
        return;
    }
    PutReplacement();
    escapeLength_ = 0;
    context_ = Context::Text;
    TakeText(c);
}

void JsonTextFilter::TakeAfterHighEscape(unsigned char c) {
    if (c == 'u') {
        escape_[escapeLength_++] = 'u';
        context_ = Context::AfterHighHex;
        return;
    }
    PutReplacement();
    escape_[0] = '\\';
    escapeLength_ = 1;
    context_ = Context::Escape;
    TakeEscape(c);
}

void JsonTextFilter::TakeLowHexDigit(unsigned char c) {
    if (HexDigit(c) < 0) {
        PutReplacement();
        std::copy(escape_ + 6, escape_ + escapeLength_, escape_);
        escapeLength_ -= 6;
        Break(c);
        return;
    }
    escape_[escapeLength_++] = static_cast<char>(c);
    if (escapeLength_ < 12) return;
    const unsigned low = HexValue(escape_ + 8);
    if (low >= 0xDC00 && low <= 0xDFFF) {
        PutUnit(escape_, 12, 4);
        escapeLength_ = 0;
        context_ = Context::Text;
        return;
    }
    // The high one stands alone; the second escape is read afresh.
    PutReplacement();
    std::copy(escape_ + 6, escape_ + 12, escape_);
    escapeLength_ = 6;
    TakeCodeUnit(low);
}

// After a backslash (in escape_).
void JsonTextFilter::TakeEscape(unsigned char c) {
    switch (c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            escape_[1] = static_cast<char>(c);
            PutUnit(escape_, 2, 1);
            escapeLength_ = 0;
            context_ = Context::Text;
            return;
        case 'u':
            escape_[1] = 'u';
            escapeLength_ = 2;
            context_ = Context::Hex;
            return;
        default: Break(c); return;
    }
}

void JsonTextFilter::TakeCodeUnit(unsigned value) {
    if (value >= 0xD800 && value <= 0xDBFF) {
        context_ = Context::AfterHigh;  // a pair, or a replacement: the next bytes tell
        return;
    }
    if (value >= 0xDC00 && value <= 0xDFFF) {
        PutReplacement();
    } else {
        PutUnit(escape_, 6, value < 0x80 ? 1 : value < 0x800 ? 2 : 3);
    }
    escapeLength_ = 0;
    context_ = Context::Text;
}

void JsonTextFilter::PutUnit(const char* bytes, std::size_t count, std::uint64_t decoded) {
    stringLength_ += decoded;
    if (!cutting_ && stringKept_ + count <= JsonTokenBytes) {
        for (std::size_t i = 0; i < count; ++i) Put(static_cast<unsigned char>(bytes[i]));
        stringKept_ += count;
    } else {
        cutting_ = true;
    }
}

void JsonTextFilter::Break(unsigned char c) {
    if (cutting_) {
        Put(0xFF);  // the bytes before it were not handed on: this one stops the lexer as well
    } else {
        for (std::size_t i = 0; i < escapeLength_; ++i) Put(static_cast<unsigned char>(escape_[i]));
        Put(c);
    }
    escapeLength_ = 0;
    context_ = Context::Broken;
}
