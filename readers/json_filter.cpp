#include "json_filter.h"

#include <cstring>

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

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

}  // namespace

bool JsonTextFilter::Refill() {
    if (next_ != out_) previousLine_ = batchLine_;
    next_ = end_ = out_;
    stringClosed_ = false;
    for (;;) {
        if (raw_ == rawEnd_) {
            if (end_ != out_) return true;
            if (overrun_ || failed_ || sourceEnded_) {
                ended_ = true;
                return false;
            }
            const char* piece = nullptr;
            const long count = source_.Next(piece);
            if (count <= 0) {
                failed_ = count < 0;
                sourceEnded_ = true;
                continue;
            }
            raw_ = piece;
            rawEnd_ = piece + count;
        }
        if (end_ == out_) batchLine_ = rawLine_;
        const auto c = static_cast<unsigned char>(*raw_++);
        Take(c);
        if (overrun_) {
            raw_ = rawEnd_;
            continue;
        }
        // A batch holds bytes of one line, and ends at a string's closing
        // quote, so that the lexer's string is the last one closed here.
        if (c == '\n') {
            ++rawLine_;
            if (end_ != out_) return true;
        }
        if (stringClosed_ || static_cast<std::size_t>(end_ - out_) + 16 > OutBytes) return true;
    }
}

void JsonTextFilter::Take(unsigned char c) {
    switch (context_) {
        case Context::Outside: break;
        case Context::Number:
            if (IsDigit(c)) {
                if (numberBytes_ < JsonTokenBytes || runStart_) {
                    Put(c);
                    ++numberBytes_;
                }
                runStart_ = false;
                return;
            }
            if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
                Put(c);
                ++numberBytes_;
                runStart_ = true;
                return;
            }
            context_ = Context::Outside;
            break;
        case Context::Broken: Put(c); return;
        default: TakeInString(c); return;
    }

    // Outside strings and numbers.
    if (IsBlank(c)) {
        if (spaced_) return;
        spaced_ = true;
        c = ' ';
    } else {
        spaced_ = false;
    }
    if (c == '"') {
        context_ = Context::Text;
        marks_ = 0;
        stringKept_ = 0;
        stringLength_ = 0;
        cutting_ = false;
        Put(c);
        return;
    }
    if (IsDigit(c) || c == '-') {
        context_ = Context::Number;
        marks_ = 0;
        numberBytes_ = 1;
        runStart_ = c == '-';
        Put(c);
        return;
    }
    if (++marks_ > JsonMarksLimit) {
        overrun_ = true;
        return;
    }
    Put(c);
}

void JsonTextFilter::TakeInString(unsigned char c) {
    switch (context_) {
        case Context::Text:
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                PutUnit(reinterpret_cast<const char*>(&c), 1, 1);
                return;
            }
            break;
        case Context::Sequence:
            if (c < sequenceLow_ || c > sequenceHigh_) {
                Break(c);
                return;
            }
            if (sequenceKept_) Put(c);
            sequenceLow_ = 0x80;
            sequenceHigh_ = 0xBF;
            if (--sequenceLeft_ == 0) context_ = Context::Text;
            return;
        case Context::Escape: TakeEscape(c); return;
        case Context::Hex:
            if (HexDigit(c) < 0) {
                Break(c);
                return;
            }
            escape_[escapeLength_++] = static_cast<char>(c);
            if (escapeLength_ == 6) TakeCodeUnit(HexValue(escape_ + 2));
            return;
        case Context::AfterHigh:
            if (c == '\\') {
                escape_[escapeLength_++] = '\\';
                context_ = Context::AfterHighEscape;
                return;
            }
            PutReplacement();
            escapeLength_ = 0;
            context_ = Context::Text;
            TakeInString(c);
            return;
        case Context::AfterHighEscape:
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
            return;
        case Context::AfterHighHex: {
            if (HexDigit(c) < 0) {
                PutReplacement();
                std::memmove(escape_, escape_ + 6, escapeLength_ - 6);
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
            std::memmove(escape_, escape_ + 6, 6);
            escapeLength_ = 6;
            TakeCodeUnit(low);
            return;
        }
        default: return;
    }

    // Text, at a byte other than printable ASCII.
    if (c == '"') {
        context_ = Context::Outside;
        spaced_ = false;
        lastStringCut_ = cutting_;
        lastStringLength_ = stringLength_;
        Put(c);
        stringClosed_ = true;
        return;
    }
    if (c == '\\') {
        escape_[0] = '\\';
        escapeLength_ = 1;
        context_ = Context::Escape;
        return;
    }
    // The lexer's UTF-8: the length of a sequence from its first byte, and
    // the range of its second (the others are 80 to BF).
    unsigned length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        Break(c);  // a control character, a continuation byte, or no UTF-8 at all
        return;
    }
    stringLength_ += length;
    sequenceKept_ = !cutting_ && stringKept_ + length <= JsonTokenBytes;
    if (sequenceKept_) {
        Put(c);
        stringKept_ += length;
    } else {
        cutting_ = true;
    }
    sequenceLeft_ = length - 1;
    sequenceLow_ = low;
    sequenceHigh_ = high;
    context_ = Context::Sequence;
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
        std::memcpy(end_, bytes, count);
        end_ += count;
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
