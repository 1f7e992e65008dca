#include "exports/csv/csv_reader.h"

#include <array>
#include <cstring>

#include "base/byte_order_mark.h"
#include "exports/reason.h"

namespace {

constexpr const auto& ByteOrderMark = Utf8ByteOrderMark;

// A byte is read by its class, a column of the table of steps; the end of
// the input has a column of its own.
enum Column : unsigned char {
    PlainByte,
    SeparatorByte,
    QuoteByte,
    ReturnByte,
    NewlineByte,
    BackslashByte,
    EndOfInput,
    ColumnCount,
};

constexpr unsigned char Unsigned(char byte) { return static_cast<unsigned char>(byte); }

struct ByteClasses {
    unsigned char of[256] = {};  // PlainByte unless set
    constexpr explicit ByteClasses(char separator) {
        of[Unsigned(separator)] = SeparatorByte;
        of[Unsigned('"')] = QuoteByte;
        of[Unsigned('\r')] = ReturnByte;
        of[Unsigned('\n')] = NewlineByte;
        of[Unsigned('\\')] = BackslashByte;
    }
};
constexpr ByteClasses CommaClasses(',');
constexpr ByteClasses SemicolonClasses(';');
constexpr ByteClasses TabClasses('\t');

// Bytes that end a run of plain text: a table lookup per byte and no branch
// per kind keeps the scan of unquoted fields and of KeePass's quoted fields
// fast.
struct StopTable {
    bool stops[256] = {};
};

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

enum class CsvReader::Action : unsigned char {
    None,
    BeginRecord,
    BeginRecordWithReturn,  // the '\r' held starts the record's first field
    Append,                 // the byte read
    AppendLineEnd,          // the byte read, a '\n'
    AppendStrayQuote,       // the byte read, a quote inside a field that does not start with one
    AppendReturn,           // the '\r' held was text
    AppendBackslash,        // the backslash held escaped nothing: it is text
    ReopenQuote,            // the quote held closed nothing: it is text, and the quoted field goes on
    ReopenQuoteReturn,      // likewise, with the '\r' held after it
    NextField,
    BlankLine,
    EndRecordAndLine,
    EndRecord,      // at the end of the input
    EndOpenRecord,  // the input ends inside quotes
};

// The steps by state and column: the next state, what to do, and whether
// the byte is taken or left for the next state to read. The two quotings
// differ in two places.
struct CsvReader::Machine {
    struct alignas(4) Step {
        State next;
        Action action;
        bool takes;
    };
    using Row = std::array<Step, 8>;  // the columns, to a power of two
    static_assert(ColumnCount <= 8);
    using Table = std::array<Row, static_cast<std::size_t>(State::ClosedReturn) + 1>;

    static constexpr std::size_t Index(State state) { return static_cast<std::size_t>(state); }
    static constexpr bool Runs(State state) { return state == State::Unquoted || state == State::Quoted; }
    static constexpr Step Take(State next, Action action = Action::None) { return {next, action, true}; }
    static constexpr Step Pass(State next, Action action = Action::None) { return {next, action, false}; }
    static constexpr Step AtEnd(Action action) { return {State::RecordStart, action, false}; }

    static constexpr Table Steps(CsvQuoting quoting) {
        using S = State;
        using A = Action;
        const bool doubled = quoting == CsvQuoting::Doubled;
        Table table{};
        // clang-format off
        table[Index(S::RecordStart)] = {
            Pass(S::FieldStart, A::BeginRecord),            // plain
            Pass(S::FieldStart, A::BeginRecord),            // separator
            Pass(S::FieldStart, A::BeginRecord),            // quote
            Take(S::BlankReturn),                           // '\r'
            Take(S::RecordStart, A::BlankLine),             // '\n'
            Pass(S::FieldStart, A::BeginRecord),            // backslash
            AtEnd(A::None),                                 // end of input
        };
        table[Index(S::BlankReturn)] = {
            Pass(S::Unquoted, A::BeginRecordWithReturn),
            Pass(S::Unquoted, A::BeginRecordWithReturn),
            Pass(S::Unquoted, A::BeginRecordWithReturn),
            Pass(S::Unquoted, A::BeginRecordWithReturn),
            Take(S::RecordStart, A::BlankLine),
            Pass(S::Unquoted, A::BeginRecordWithReturn),
            AtEnd(A::None),                                 // a lone '\r' on the last line
        };
        table[Index(S::FieldStart)] = {
            Pass(S::Unquoted),
            Take(S::FieldStart, A::NextField),
            Take(S::Quoted),
            Take(S::UnquotedReturn),
            Take(S::RecordStart, A::EndRecordAndLine),
            Pass(S::Unquoted),
            AtEnd(A::EndRecord),
        };
        table[Index(S::Unquoted)] = {
            Take(S::Unquoted, A::Append),
            Take(S::FieldStart, A::NextField),
            Take(S::Unquoted, A::AppendStrayQuote),
            Take(S::UnquotedReturn),
            Take(S::RecordStart, A::EndRecordAndLine),
            Take(S::Unquoted, A::Append),
            AtEnd(A::EndRecord),
        };
        table[Index(S::UnquotedReturn)] = {
            Pass(S::Unquoted, A::AppendReturn),
            Pass(S::Unquoted, A::AppendReturn),
            Pass(S::Unquoted, A::AppendReturn),
            Pass(S::Unquoted, A::AppendReturn),
            Take(S::RecordStart, A::EndRecordAndLine),
            Pass(S::Unquoted, A::AppendReturn),
            AtEnd(A::EndRecord),                            // a '\r' that ends the input is dropped
        };
        table[Index(S::Quoted)] = {
            Take(S::Quoted, A::Append),
            Take(S::Quoted, A::Append),
            Take(S::QuoteInQuoted),
            Take(S::Quoted, A::Append),
            Take(S::Quoted, A::AppendLineEnd),
            doubled ? Take(S::Quoted, A::Append) : Take(S::Escape),
            AtEnd(A::EndOpenRecord),
        };
        table[Index(S::Escape)] = {
            Pass(S::Quoted, A::AppendBackslash),
            Pass(S::Quoted, A::AppendBackslash),
            Take(S::Quoted, A::Append),
            Pass(S::Quoted, A::AppendBackslash),
            Pass(S::Quoted, A::AppendBackslash),
            Take(S::Quoted, A::Append),
            AtEnd(A::EndOpenRecord),
        };
        table[Index(S::QuoteInQuoted)] = {
            Pass(S::Quoted, A::ReopenQuote),
            Take(S::FieldStart, A::NextField),
            doubled ? Take(S::Quoted, A::Append)            // "" stands for one quote
                    : Pass(S::Quoted, A::ReopenQuote),
            Take(S::ClosedReturn),
            Take(S::RecordStart, A::EndRecordAndLine),
            Pass(S::Quoted, A::ReopenQuote),
            AtEnd(A::EndRecord),
        };
        table[Index(S::ClosedReturn)] = {
            Pass(S::Quoted, A::ReopenQuoteReturn),
            Pass(S::Quoted, A::ReopenQuoteReturn),
            Pass(S::Quoted, A::ReopenQuoteReturn),
            Pass(S::Quoted, A::ReopenQuoteReturn),
            Take(S::RecordStart, A::EndRecordAndLine),
            Pass(S::Quoted, A::ReopenQuoteReturn),
            AtEnd(A::EndRecord),
        };
        // clang-format on
        return table;
    }
    static const Table ByQuoting[2];  // by CsvQuoting

    // Whether the state keeps the byte as it comes: then a run of such
    // bytes is kept in bulk.
    static constexpr bool KeptInRun(Step step, State state) {
        return step.takes && step.next == state &&
               (step.action == Action::Append || step.action == Action::AppendLineEnd);
    }
    // The bytes that end a run of the state (and a line end, if asked: a
    // step then counts it, cheaper than a second scan of short runs).
    static constexpr StopTable RunStops(const ByteClasses& classes, CsvQuoting quoting, State state,
                                        bool stopAtLineEnds = false) {
        const Row row = Steps(quoting)[Index(state)];
        StopTable table{};
        for (std::size_t byte = 0; byte < 256; ++byte)
            table.stops[byte] = !KeptInRun(row[classes.of[byte]], state) || (stopAtLineEnds && byte == '\n');
        return table;
    }
    static const StopTable UnquotedCommaStops, UnquotedSemicolonStops, UnquotedTabStops, BackslashQuotedStops;

    // Whether exactly the bytes given end the state's runs, whatever the separator.
    static constexpr bool RunsStopAt(CsvQuoting quoting, State state, const char* bytes) {
        for (const ByteClasses* classes : {&CommaClasses, &SemicolonClasses, &TabClasses}) {
            const StopTable stops = RunStops(*classes, quoting, state);
            StopTable expected{};
            for (const char* byte = bytes; *byte; ++byte) expected.stops[static_cast<unsigned char>(*byte)] = true;
            for (std::size_t byte = 0; byte < 256; ++byte)
                if (stops.stops[byte] != expected.stops[byte]) return false;
        }
        return true;
    }
};

constexpr CsvReader::Machine::Table CsvReader::Machine::ByQuoting[2] = {Steps(CsvQuoting::Doubled),
                                                                        Steps(CsvQuoting::Backslash)};
constexpr StopTable CsvReader::Machine::UnquotedCommaStops =
    RunStops(CommaClasses, CsvQuoting::Doubled, State::Unquoted);
constexpr StopTable CsvReader::Machine::UnquotedSemicolonStops =
    RunStops(SemicolonClasses, CsvQuoting::Doubled, State::Unquoted);
constexpr StopTable CsvReader::Machine::UnquotedTabStops = RunStops(TabClasses, CsvQuoting::Doubled, State::Unquoted);
constexpr StopTable CsvReader::Machine::BackslashQuotedStops =
    RunStops(CommaClasses, CsvQuoting::Backslash, State::Quoted, true);

void CsvReader::SetSeparator(char separator) {
    separator_ = separator;
    switch (separator) {
        case ';':
            byteClasses_ = SemicolonClasses.of;
            unquotedStops_ = Machine::UnquotedSemicolonStops.stops;
            break;
        case '\t':
            byteClasses_ = TabClasses.of;
            unquotedStops_ = Machine::UnquotedTabStops.stops;
            break;
        default:
            separator_ = ',';
            byteClasses_ = CommaClasses.of;
            unquotedStops_ = Machine::UnquotedCommaStops.stops;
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
    const Machine::Step step =
        Machine::ByQuoting[static_cast<std::size_t>(quoting_)][Machine::Index(state_)][EndOfInput];
    state_ = step.next;
    Act(step.action, '\0');
    WipeFilled(text_);
}

void CsvReader::BeginRecord() {
    recordLine_ = line_;
    broken_ = false;
    overflow_ = Overflow::None;
    WipeFilled(text_);
    spans_.clear();
    if (mode_ == Mode::Columns) spans_.resize(fieldCount_);
    fieldIndex_ = 0;
    BeginField();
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
    if (broken_) {
        sink_.Malformed(Reason(brokenBy_, recordLine_));
        return;
    }
    if (mode_ == Mode::Columns &&
        (width_ == CsvWidth::Exact ? fieldIndex_ != fieldCount_ : fieldIndex_ + 1 < fieldCount_)) {
        Reason reason(ReasonCode::CsvFieldCount, recordLine_);
        reason.number = fieldIndex_;
        reason.bound = fieldCount_;
        sink_.Malformed(reason);
        return;
    }
    sink_.Record(CsvRecord(recordLine_, fieldIndex_, text_, spans_));
}

inline void CsvReader::Act(Action action, char byte) {
    switch (action) {
        case Action::None: break;
        case Action::BeginRecord: BeginRecord(); break;
        case Action::BeginRecordWithReturn:
            BeginRecord();
            Append("\r", 1);
            break;
        case Action::Append: Append(&byte, 1); break;
        case Action::AppendLineEnd:
            ++line_;
            Append(&byte, 1);
            break;
        case Action::AppendStrayQuote:
            Break(ReasonCode::CsvStrayQuote);
            Append(&byte, 1);
            break;
        case Action::AppendReturn: Append("\r", 1); break;
        case Action::AppendBackslash: Append("\\", 1); break;
        case Action::ReopenQuote:
            Break(ReasonCode::CsvTextAfterQuote);
            Append("\"", 1);
            break;
        case Action::ReopenQuoteReturn:
            Break(ReasonCode::CsvTextAfterQuote);
            Append("\"\r", 2);
            break;
        case Action::NextField:
            EndField();
            BeginField();
            break;
        case Action::BlankLine: ++line_; break;
        case Action::EndRecordAndLine:
            ++line_;
            EndRecord();
            break;
        case Action::EndRecord: EndRecord(); break;
        case Action::EndOpenRecord:
            Break(ReasonCode::CsvQuoteOpen);
            EndRecord();
            break;
    }
}

// Appends the run of bytes that the state keeps as they come, in bulk, and
// returns where it stops: at the first byte its row reads otherwise. The
// quote that ends a run in doubled quotes is taken too, by its step.
inline const char* CsvReader::SkipRun(State& state, const char* bytes, const char* const end) {
    const char* stop;
    if (state == State::Unquoted) {
        // A line end ends an unquoted field: no line to count in the run.
        static_assert(Machine::UnquotedCommaStops.stops[Unsigned('\n')] &&
                      Machine::UnquotedSemicolonStops.stops[Unsigned('\n')] &&
                      Machine::UnquotedTabStops.stops[Unsigned('\n')]);
        stop = ScanTo(unquotedStops_, bytes, end);
    } else if (quoting_ == CsvQuoting::Doubled) {
        using M = Machine;
        constexpr M::Table steps = M::Steps(CsvQuoting::Doubled);
        // Only a quote ends the run: memchr finds it, and the line ends in
        // the run are counted after. The quote closes the field, or starts
        // a doubled quote.
        static_assert(M::RunsStopAt(CsvQuoting::Doubled, State::Quoted, "\""));
        constexpr M::Step closing = steps[M::Index(State::Quoted)][QuoteByte];
        static_assert(closing.next == State::QuoteInQuoted && closing.action == Action::None && closing.takes);
        // After it the commonest bytes of quoted CSV, the separator and the
        // quote that opens the next field, are taken here by their steps.
        constexpr M::Step separator = steps[M::Index(State::QuoteInQuoted)][SeparatorByte];
        static_assert(separator.next == State::FieldStart && separator.action == Action::NextField && separator.takes);
        constexpr M::Step opening = steps[M::Index(State::FieldStart)][QuoteByte];
        static_assert(opening.next == State::Quoted && opening.action == Action::None && opening.takes);
        for (;;) {
            const void* quote = std::memchr(bytes, '"', static_cast<std::size_t>(end - bytes));
            stop = quote ? static_cast<const char*>(quote) : end;
            line_ += CountNewlines(bytes, stop);
            Append(bytes, static_cast<std::size_t>(stop - bytes));
            if (!quote) return stop;
            state = State::QuoteInQuoted;
            ++stop;
            if (end - stop < 2 || stop[0] != separator_ || stop[1] != '"') return stop;
            EndField();
            BeginField();
            state = State::Quoted;
            bytes = stop + 2;
            if (quoting_ != CsvQuoting::Doubled) return bytes;  // set by the sink
        }
    } else {
        static_assert(Machine::RunsStopAt(CsvQuoting::Backslash, State::Quoted, "\"\\"));
        stop = ScanTo(Machine::BackslashQuotedStops.stops, bytes, end);
    }
    Append(bytes, static_cast<std::size_t>(stop - bytes));
    return stop;
}

void CsvReader::Consume(const char* p, const char* const end) {
    State state = state_;  // no action reads it
    const Machine::Row* rows = Machine::ByQuoting[static_cast<std::size_t>(quoting_)].data();
    const unsigned char* classes = byteClasses_;
    while (p != end) {
        if (Machine::Runs(state)) {
            p = SkipRun(state, p, end);
            if (p == end) break;
            // The sink may have set the quoting or the separator.
            rows = Machine::ByQuoting[static_cast<std::size_t>(quoting_)].data();
            classes = byteClasses_;
        }
        const char byte = *p;
        const Machine::Step step = rows[Machine::Index(state)][classes[static_cast<unsigned char>(byte)]];
        state = step.next;
        p += step.takes;
        if (step.action == Action::None) continue;
        // The commonest actions first, as branches of their own: they are
        // told apart as soon as the step is read.
        if (step.action == Action::NextField) {
            EndField();
            BeginField();
        } else if (step.action == Action::Append) {
            Append(&byte, 1);
        } else {
            Act(step.action, byte);
        }
        // The sink may have set the quoting or the separator.
        rows = Machine::ByQuoting[static_cast<std::size_t>(quoting_)].data();
        classes = byteClasses_;
    }
    state_ = state;
}
