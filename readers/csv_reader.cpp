#include "csv_reader.h"

#include <cstring>

namespace {

constexpr char ByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};

constexpr char StrayQuote[] = "a quote inside a field that does not start with one";
constexpr char AfterClosing[] = "text after the closing quote of a field";
constexpr char StillOpen[] = "a quoted field is still open at the end of the input";

// Bytes that end a run of plain text, per state: a table lookup per byte
// and no branch per kind keeps the scan of unquoted fields and of KeePass's
// quoted fields fast.
struct StopTable {
    bool stops[256] = {};
    constexpr StopTable(const char* bytes) {
        for (; *bytes; ++bytes) stops[static_cast<unsigned char>(*bytes)] = true;
    }
};
constexpr StopTable UnquotedCommaStops(",\"\r\n");
constexpr StopTable UnquotedSemicolonStops(";\"\r\n");
constexpr StopTable UnquotedTabStops("\t\"\r\n");
constexpr StopTable BackslashQuotedStops("\"\\\n");

const char* ScanTo(const bool* stops, const char* bytes, const char* end) {
    while (bytes != end && !stops[static_cast<unsigned char>(*bytes)]) ++bytes;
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

void CsvReader::SetSeparator(char separator) {
    separator_ = separator;
    switch (separator) {
        case ';': unquotedStops_ = UnquotedSemicolonStops.stops; break;
        case '\t': unquotedStops_ = UnquotedTabStops.stops; break;
        default:
            separator_ = ',';
            unquotedStops_ = UnquotedCommaStops.stops;
            break;
    }
}

void CsvReader::SetColumns(std::size_t fieldCount, const std::vector<std::size_t>& limits, CsvWidth width) {
    // The current record's spans stay as they are: the record may be in the
    // sink's hands. The next record starts with these.
    mode_ = Mode::Columns;
    fieldCount_ = fieldCount;
    width_ = width;
    limits_ = limits;
    limits_.resize(fieldCount, 0);
}

void CsvReader::SetFieldByField() { mode_ = Mode::FieldByField; }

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
        case State::BlankReturn: break;  // a lone '\r' on the last line
        case State::Quoted:
        case State::Escape:
            Break(StillOpen);
            EndRecord();
            break;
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
    broken_ = nullptr;
    overflow_ = Overflow::None;
    WipeFilled(text_);
    spans_.clear();
    if (mode_ == Mode::Columns) spans_.resize(fieldCount_);
    fieldIndex_ = 0;
    BeginField();
    state_ = State::FieldStart;
}

inline void CsvReader::BeginField() {
    fieldLength_ = 0;
    switch (mode_) {
        case Mode::AllFields:
            fieldStart_ = text_.size();
            keepField_ = fieldIndex_ < boundFields_;
            if (!keepField_ && overflow_ == Overflow::None) overflow_ = Overflow::Fields;
            room_ = keepField_ && text_.size() < boundBytes_ ? boundBytes_ - text_.size() : 0;
            break;
        case Mode::Columns:
            fieldStart_ = text_.size();
            room_ = fieldIndex_ < fieldCount_ ? limits_[fieldIndex_] : 0;
            keepField_ = room_ > 0;
            break;
        case Mode::FieldByField:
            text_.clear();
            fieldStart_ = 0;
            room_ = sink_.FieldLimit(fieldIndex_);
            keepField_ = true;
            break;
    }
}

inline void CsvReader::EndField() {
    if (keepField_) {
        const CsvRecord::Span span{fieldStart_, text_.size() - fieldStart_, fieldLength_};
        switch (mode_) {
            case Mode::AllFields: spans_.push_back(span); break;
            case Mode::Columns: spans_[fieldIndex_] = span; break;
            case Mode::FieldByField: sink_.Field(fieldIndex_, text_, fieldLength_); break;
        }
    }
    ++fieldIndex_;
}

void CsvReader::EndRecord() {
    EndField();
    state_ = State::RecordStart;
    if (broken_) {
        sink_.Malformed(recordLine_, broken_);
        return;
    }
    if (mode_ == Mode::Columns &&
        (width_ == CsvWidth::Exact ? fieldIndex_ != fieldCount_ : fieldIndex_ + 1 < fieldCount_)) {
        const std::string reason = std::to_string(fieldIndex_) + (fieldIndex_ == 1 ? " field" : " fields") +
                                   " where the header has " + std::to_string(fieldCount_);
        sink_.Malformed(recordLine_, reason);
        return;
    }
    sink_.Record(CsvRecord(recordLine_, fieldIndex_, text_, spans_));
}

bool CsvReader::EndsField(char byte, State afterReturn) {
    if (byte == separator_) {
        EndField();
        BeginField();
        state_ = State::FieldStart;
        return true;
    }
    switch (byte) {
        case '\n':
            ++line_;
            EndRecord();
            return true;
        case '\r': state_ = afterReturn; return true;
        default: return false;
    }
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
                const char* const stop = ScanTo(unquotedStops_, p, end);
                Append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (p == end) break;
                if (*p == '"') {  // a byte of the field, but against the rules
                    Break(StrayQuote);
                    Append(p++, 1);
                } else {
                    EndsField(*p++, State::UnquotedReturn);
                }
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
                    const char* const stop = ScanTo(BackslashQuotedStops.stops, p, end);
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
                } else {  // the quote closed nothing: it is a byte of the field, which goes on
                    Break(AfterClosing);
                    Append("\"", 1);
                    state_ = State::Quoted;
                }
                break;

            case State::ClosedReturn:
                if (*p == '\n') {
                    ++line_;
                    ++p;
                    EndRecord();
                } else {
                    Break(AfterClosing);
                    Append("\"\r", 2);
                    state_ = State::Quoted;
                }
                break;
        }
    }
}
