#include "csv_reader.h"

#include <cstring>

namespace {

constexpr char ByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};

// Bytes that end a run of plain text, per state: a table lookup per byte
// and no branch per kind keeps the scan of unquoted fields and of KeePass's
// quoted fields fast.
struct StopTable {
    bool stops[256] = {};
    constexpr StopTable(const char* bytes) {
        for (; *bytes; ++bytes) stops[static_cast<unsigned char>(*bytes)] = true;
    }
};
constexpr StopTable UnquotedStops(",\"\r\n");
constexpr StopTable BackslashQuotedStops("\"\\\n");

const char* ScanTo(const StopTable& table, const char* bytes, const char* end) {
    while (bytes != end && !table.stops[static_cast<unsigned char>(*bytes)]) ++bytes;
    return bytes;
}

std::uint64_t CountNewlines(const char* bytes, const char* end) {
    std::uint64_t count = 0;
    while (const void* newline = std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes))) {
        ++count;
        bytes = static_cast<const char*>(newline) + 1;
    }
    return count;
}

}  // namespace

void CsvReader::SetColumns(std::size_t fieldCount, const std::vector<bool>& keep) {
    // The current record's spans stay as they are: the record may be in the
    // sink's hands. The next record starts with these.
    columnsSet_ = true;
    fieldCount_ = fieldCount;
    keep_ = keep;
    keep_.resize(fieldCount, false);
}

void CsvReader::Feed(const char* bytes, std::size_t count) {
    const char* piece = bytes;
    const char* const end = bytes + count;
    while (markMatched_ < sizeof ByteOrderMark && piece != end) {
        if (*piece != ByteOrderMark[markMatched_]) {
            // Not the mark: the bytes matched so far are text.
            const std::size_t partial = markMatched_;
            markMatched_ = sizeof ByteOrderMark;
            Consume(ByteOrderMark, ByteOrderMark + partial);
            break;
        }
        ++markMatched_;
        ++piece;
    }
    Consume(piece, end);
}

void CsvReader::Finish() {
    if (markMatched_ < sizeof ByteOrderMark) {
        const std::size_t partial = markMatched_;
        markMatched_ = sizeof ByteOrderMark;
        Consume(ByteOrderMark, ByteOrderMark + partial);
    }
    switch (state_) {
        case State::RecordStart:
        case State::BlankReturn:  // a lone '\r' on the last line
        case State::SkipLine: break;
        case State::Quoted:
        case State::Escape: sink_.Malformed(recordLine_, "a quoted field is still open at the end of the input"); break;
        case State::UnquotedReturn:  // a '\r' that ends the input is dropped
        case State::FieldStart:
        case State::Unquoted:
        case State::QuoteInQuoted:
        case State::ClosedReturn: EndRecord(); break;
    }
    state_ = State::RecordStart;
    WipeFilled(text_);
}

void CsvReader::BeginRecord() {
    recordLine_ = line_;
    WipeFilled(text_);
    spans_.clear();
    if (columnsSet_) spans_.resize(fieldCount_);
    fieldIndex_ = 0;
    fieldStart_ = 0;
    keepField_ = !columnsSet_ || (fieldCount_ > 0 && keep_[0]);
    state_ = State::FieldStart;
}

void CsvReader::EndField() {
    if (keepField_) {
        const CsvRecord::Span span{fieldStart_, text_.size() - fieldStart_};
        if (columnsSet_) {
            spans_[fieldIndex_] = span;
        } else {
            spans_.push_back(span);
        }
    }
    ++fieldIndex_;
    fieldStart_ = text_.size();
    keepField_ = !columnsSet_ || (fieldIndex_ < fieldCount_ && keep_[fieldIndex_]);
    state_ = State::FieldStart;
}

void CsvReader::EndRecord() {
    EndField();
    state_ = State::RecordStart;
    if (columnsSet_ && fieldIndex_ != fieldCount_) {
        const std::string reason = std::to_string(fieldIndex_) + (fieldIndex_ == 1 ? " field" : " fields") +
                                   " where the header has " + std::to_string(fieldCount_);
        sink_.Malformed(recordLine_, reason);
        return;
    }
    sink_.Record(CsvRecord(recordLine_, fieldIndex_, text_, spans_));
}

bool CsvReader::EndsField(char byte, State afterReturn) {
    switch (byte) {
        case ',': EndField(); return true;
        case '\n':
            ++line_;
            EndRecord();
            return true;
        case '\r': state_ = afterReturn; return true;
        default: return false;
    }
}

void CsvReader::Reject(const char* reason) {
    sink_.Malformed(recordLine_, reason);
    state_ = State::SkipLine;
}

void CsvReader::Consume(const char* bytes, const char* const end) {
    const char* p = bytes;
    while (p != end) {
        switch (state_) {
            case State::RecordStart:
                if (*p == '\n') {  // a blank line
                    ++line_;
                    ++p;
                } else if (*p == '\r') {
                    state_ = State::BlankReturn;
                    ++p;
                } else {
                    BeginRecord();
                }
                break;

            case State::BlankReturn:
                if (*p == '\n') {
                    ++line_;
                    ++p;
                    state_ = State::RecordStart;
                } else {  // the '\r' starts an unquoted field
                    BeginRecord();
                    Append("\r", 1);
                    state_ = State::Unquoted;
                }
                break;

            case State::FieldStart:
                if (*p == '"') {
                    state_ = State::Quoted;
                    ++p;
                } else if (EndsField(*p, State::UnquotedReturn)) {
                    ++p;
                } else {
                    state_ = State::Unquoted;
                }
                break;

            case State::Unquoted: {
                const char* const stop = ScanTo(UnquotedStops, p, end);
                Append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (p == end) break;
                if (!EndsField(*p++, State::UnquotedReturn))  // a '"'
                    Reject("a quote inside a field that does not start with one");
                break;
            }

            case State::UnquotedReturn:
                if (*p == '\n') {
                    ++line_;
                    ++p;
                    EndRecord();
                } else {  // the '\r' was text
                    Append("\r", 1);
                    state_ = State::Unquoted;
                }
                break;

            case State::Quoted:
                if (quoting_ == CsvQuoting::Doubled) {
                    // Only a quote ends the run: memchr finds it, and the line
                    // breaks inside are counted afterwards.
                    const auto* quote =
                        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                    const char* const stop = quote ? quote : end;
                    line_ += CountNewlines(p, stop);
                    Append(p, static_cast<std::size_t>(stop - p));
                    p = stop;
                    if (quote) {
                        state_ = State::QuoteInQuoted;
                        ++p;
                    }
                } else {
                    const char* const stop = ScanTo(BackslashQuotedStops, p, end);
                    Append(p, static_cast<std::size_t>(stop - p));
                    p = stop;
                    if (p == end) break;
                    switch (*p++) {
                        case '\n':
                            ++line_;
                            Append("\n", 1);
                            break;
                        case '\\': state_ = State::Escape; break;
                        default:  // '"' closes the field
                            state_ = State::QuoteInQuoted;
                            break;
                    }
                }
                break;

            case State::Escape:
                state_ = State::Quoted;
                if (*p == '"' || *p == '\\') {
                    Append(p++, 1);
                } else {  // not an escape: the backslash is text, and the byte is read as usual
                    Append("\\", 1);
                }
                break;

            case State::QuoteInQuoted:
                if (*p == '"' && quoting_ == CsvQuoting::Doubled) {  // a doubled quote stands for one
                    Append(p++, 1);
                    state_ = State::Quoted;
                } else if (EndsField(*p, State::ClosedReturn)) {
                    ++p;
                } else {
                    Reject("text after the closing quote of a field");
                }
                break;

            case State::ClosedReturn:
                if (*p == '\n') {
                    ++line_;
                    ++p;
                    EndRecord();
                } else {
                    Reject("text after the closing quote of a field");
                }
                break;

            case State::SkipLine: {
                const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (!newline) {
                    p = end;
                } else {
                    ++line_;
                    p = newline + 1;
                    state_ = State::RecordStart;
                }
                break;
            }
        }
    }
}
