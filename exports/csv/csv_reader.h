// Reads CSV text (RFC 4180, or KeePass 1.x's backslash escapes) that arrives
// in pieces of any size, and hands on one record at a time. Only the current
// record is held, and of it only the fields asked for, each up to its limit,
// so memory grows neither with the number of records nor with their size.
//
// Rules: fields are separated by the separator (',' unless set: Excel writes
// ';' or TAB where the decimal sign is a comma) and records end in "\n" or
// "\r\n"; a field in quotes may hold separators, quotes and line breaks; no
// field is trimmed. One UTF-8 byte-order mark at the very start is skipped. A
// line with no byte at all (or a lone "\r") between records is no record. A
// '\r' that ends the input is dropped, and a last record without a line end
// still counts.
//
// A record that breaks the rules is read on by the usual rules to its end,
// where it is reported once, with the line it starts on and the first rule it
// broke, as malformed; the next record starts after it:
// - a quote inside a field that does not start with one: the quote is a byte
//   of the field;
// - text after the closing quote of a field: that quote was no closing one,
//   but a byte of the quoted field, which goes on (so a stray quote in a
//   record's notes costs that record, not a record per line of its notes);
// - a quoted field still open at the end of the input: the record runs to
//   the end of the input;
// - once a field count is set, a record with another number of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_memory.h"

enum class ReasonCode : int;
struct Reason;

enum class CsvQuoting {
    Doubled,    // RFC 4180: a quote inside quotes is written "", a backslash is just a byte
    Backslash,  // KeePass 1.x: \" is a quote and \\ a backslash inside quotes; any other \ is kept
};

// How many fields a record has, against the field count set.
enum class CsvWidth {
    Exact,    // as many
    OpenEnd,  // at least one fewer: the last column may be missing or spread over any number of fields
};

// One record, valid only during the call that hands it on.
class CsvRecord {
public:
    struct Span {
        std::size_t offset = 0;
        std::size_t kept = 0;     // bytes of the field held, from its start
        std::uint64_t whole = 0;  // the field's length
    };

    CsvRecord(std::uint64_t line, std::size_t fieldCount, std::string_view text, const std::vector<Span>& spans)
        : line_(line), fieldCount_(fieldCount), text_(text), spans_(spans) {}

    // The physical line (1 for the first) the record starts on.
    std::uint64_t Line() const { return line_; }
    std::size_t FieldCount() const { return fieldCount_; }
    // The kept start of the field's text, without its quotes and escapes;
    // empty for a field that is not kept or does not exist.
    std::string_view Field(std::size_t index) const {
        if (index >= spans_.size()) return {};
        return text_.substr(spans_[index].offset, spans_[index].kept);
    }
    // The length of the whole field (of a kept one; 0 for any other).
    std::uint64_t FieldLength(std::size_t index) const { return index < spans_.size() ? spans_[index].whole : 0; }

private:
    std::uint64_t line_;
    std::size_t fieldCount_;
    std::string_view text_;
    const std::vector<Span>& spans_;
};

class CsvRecordSink {
public:
    virtual void Record(const CsvRecord& record) = 0;
    // A record that breaks a rule: the reason's line is the record's first.
    virtual void Malformed(const Reason& reason) = 0;
    // Field by field (CsvReader::SetFieldByField): how many bytes to keep of
    // the record's field index, asked as it starts; then the field as it
    // ends, before the Record or Malformed that ends the record.
    virtual std::size_t FieldLimit(std::size_t) { return 0; }
    virtual void Field(std::size_t, std::string_view, std::uint64_t) {}

protected:
    ~CsvRecordSink() = default;
};

class CsvReader {
public:
    explicit CsvReader(CsvRecordSink& sink, CsvQuoting quoting = CsvQuoting::Doubled, char separator = ',')
        : sink_(sink), quoting_(quoting) {
        SetSeparator(separator);
    }

    // Each takes effect from the next record on, and may be called from the
    // sink's Record (typically once the header is read).
    void SetQuoting(CsvQuoting quoting) { quoting_ = quoting; }
    // ',', ';' or '\t'.
    void SetSeparator(char separator);
    // Until the columns are set every field is kept, within these bounds: of
    // a record past them (its kept fields' bytes, or its number of fields)
    // the rest is not kept, and Overflow tells which was passed.
    void SetRecordBounds(std::size_t bytes, std::size_t fields) {
        boundBytes_ = bytes;
        boundFields_ = fields;
    }
    // A record of fieldCount fields (by width), of whose field i at most
    // limits[i] bytes are kept (0: none, and no span).
    void SetColumns(std::size_t fieldCount, const std::vector<std::size_t>& limits, CsvWidth width = CsvWidth::Exact);
    // Records of any number of fields, handed to the sink field by field
    // (FieldLimit, Field), then Record without fields.
    void SetFieldByField();

    void Feed(const char* bytes, std::size_t count);
    // The end of the input: ends the last record, or reports it malformed.
    void Finish();

    enum class Overflow { None, Bytes, Fields };
    // Whether the current record, before the columns are set, has passed its bounds.
    Overflow RecordOverflow() const { return overflow_; }
    // The line the current (or last) record starts on.
    std::uint64_t RecordLine() const { return recordLine_; }

    // The bytes held for the current record: its kept fields' text and their
    // places. Bounded by the limits set, never by the input.
    std::size_t HeldBytes() const { return text_.capacity() + spans_.capacity() * sizeof(CsvRecord::Span); }

private:
    enum class State : unsigned char {
        RecordStart,     // before the first byte of a record
        BlankReturn,     // a '\r' at the start of a record
        FieldStart,      // before the first byte of a field
        Unquoted,        // inside a field without quotes
        UnquotedReturn,  // a '\r' inside (or at the start of) an unquoted field
        Quoted,          // inside quotes
        Escape,          // a backslash inside quotes (Backslash quoting)
        QuoteInQuoted,   // a quote inside quotes: closing, or the first of "" (Doubled quoting)
        ClosedReturn,    // a '\r' after a closing quote
    };
    enum class Mode : unsigned char { AllFields, Columns, FieldByField };
    // What a step does besides moving to its next state, and the table of
    // steps by state and byte class (csv_reader.cpp).
    enum class Action : unsigned char;
    struct Machine;

    // Steps through the bytes by the table, skipping the runs of bytes that
    // a field simply keeps in bulk.
    void Consume(const char* bytes, const char* end);
    // Of Unquoted or Quoted.
    const char* SkipRun(State& state, const char* bytes, const char* end);
    // byte: the byte read, which Append keeps ('\0' at the end of the input,
    // where no step appends).
    void Act(Action action, char byte);
    void BeginRecord();
    void BeginField();
    void EndField();
    void EndRecord();
    // The record breaks a rule: the first reason is kept for its end.
    void Break(ReasonCode reason) {
        if (!broken_) brokenBy_ = reason;
        broken_ = true;
    }
    void Append(const char* bytes, std::size_t count) {
        fieldLength_ += count;
        if (room_ == 0) {
            if (count > 0 && mode_ == Mode::AllFields && keepField_ && overflow_ == Overflow::None)
                overflow_ = Overflow::Bytes;
            return;
        }
        const std::size_t kept = count < room_ ? count : room_;
        text_.append(bytes, kept);
        room_ -= kept;
        if (kept < count && mode_ == Mode::AllFields && overflow_ == Overflow::None) overflow_ = Overflow::Bytes;
    }

    CsvRecordSink& sink_;
    CsvQuoting quoting_;
    char separator_ = ',';
    const unsigned char* byteClasses_ = nullptr;  // each byte's class, by the separator
    const bool* unquotedStops_ = nullptr;         // the bytes that end a run of an unquoted field
    State state_ = State::RecordStart;
    std::size_t markMatched_ = 0;  // bytes of the byte-order mark seen; 3 once decided
    std::uint64_t line_ = 1;       // the physical line being read
    std::uint64_t recordLine_ = 1;
    bool broken_ = false;    // whether the current record broke a rule
    ReasonCode brokenBy_{};  // the first it broke

    // The current record: the kept fields' text one after the other (secret,
    // since it holds the passwords: wiped as each record begins and at the
    // end of the input), and where each kept field lies in it.
    SecretString text_ = MakeSecretString();
    std::vector<CsvRecord::Span> spans_;
    std::size_t fieldIndex_ = 0;
    std::size_t fieldStart_ = 0;
    std::size_t room_ = 0;  // bytes of the current field still to keep
    std::uint64_t fieldLength_ = 0;
    bool keepField_ = true;

    Mode mode_ = Mode::AllFields;
    std::size_t boundBytes_ = static_cast<std::size_t>(-1), boundFields_ = static_cast<std::size_t>(-1);
    Overflow overflow_ = Overflow::None;
    std::size_t fieldCount_ = 0;
    CsvWidth width_ = CsvWidth::Exact;
    std::vector<std::size_t> limits_;
};
