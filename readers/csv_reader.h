// Reads CSV text (RFC 4180, or KeePass 1.x's backslash escapes) that arrives
// in pieces of any size, and hands on one record at a time. Only the current
// record is held, and of it only the fields asked for, so memory does not
// grow with the number of records.
//
// Rules: fields are separated by ',' and records end in "\n" or "\r\n"; a
// field in quotes may hold commas, quotes and line breaks; no field is
// trimmed. One UTF-8 byte-order mark at the very start is skipped. A line
// with no byte at all (or a lone "\r") between records is no record. A '\r'
// that ends the input is dropped, and a last record without a line end
// still counts.
//
// A record that breaks the rules is reported, with the line it starts on, as
// malformed, and reading goes on:
// - a quote inside a field that does not start with one, and text after the
//   closing quote of a field: the record runs to the end of the line where
//   this was found, and the next record starts on the line after it;
// - a quoted field still open at the end of the input;
// - once a field count is set, a record with another number of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "secret_memory.h"

enum class CsvQuoting {
    Doubled,    // RFC 4180: a quote inside quotes is written "", a backslash is just a byte
    Backslash,  // KeePass 1.x: \" is a quote and \\ a backslash inside quotes; any other \ is kept
};

// One record, valid only during the call that hands it on.
class CsvRecord {
public:
    struct Span {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    CsvRecord(std::uint64_t line, std::size_t fieldCount, std::string_view text, const std::vector<Span>& spans)
        : line_(line), fieldCount_(fieldCount), text_(text), spans_(spans) {}

    // The physical line (1 for the first) the record starts on.
    std::uint64_t Line() const { return line_; }
    std::size_t FieldCount() const { return fieldCount_; }
    // The field's text without its quotes and escapes; empty for a field
    // that is not kept or does not exist.
    std::string_view Field(std::size_t index) const {
        if (index >= spans_.size()) return {};
        return text_.substr(spans_[index].offset, spans_[index].length);
    }

private:
    std::uint64_t line_;
    std::size_t fieldCount_;
    std::string_view text_;
    const std::vector<Span>& spans_;
};

class CsvRecordSink {
public:
    virtual void Record(const CsvRecord& record) = 0;
    virtual void Malformed(std::uint64_t line, std::string_view reason) = 0;

protected:
    ~CsvRecordSink() = default;
};

class CsvReader {
public:
    explicit CsvReader(CsvRecordSink& sink, CsvQuoting quoting = CsvQuoting::Doubled)
        : sink_(sink), quoting_(quoting) {}

    // Both take effect from the next record on, and may be called from the
    // sink's Record (typically once the header is read). With a field count
    // set, a record with another number of fields is malformed, and only the
    // fields whose flag in keep is true are stored; until then every field
    // is stored.
    void SetQuoting(CsvQuoting quoting) { quoting_ = quoting; }
    void SetColumns(std::size_t fieldCount, const std::vector<bool>& keep);

    void Feed(const char* bytes, std::size_t count);
    // The end of the input: ends the last record, or reports it malformed.
    void Finish();

    // The bytes held for the current record: its kept fields' text and their
    // places. It grows with the longest record read, never with their number.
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
        SkipLine,        // the rest of the line of a malformed record
    };

    void Consume(const char* bytes, const char* end);
    void BeginRecord();
    void EndField();
    void EndRecord();
    // A byte that ends a field: ',' ends it, '\n' the record too, and '\r'
    // waits in afterReturn for the byte that tells. False for any other byte.
    bool EndsField(char byte, State afterReturn);
    void Reject(const char* reason);
    void Append(const char* bytes, std::size_t count) {
        if (keepField_) text_.append(bytes, count);
    }

    CsvRecordSink& sink_;
    CsvQuoting quoting_;
    State state_ = State::RecordStart;
    std::size_t markMatched_ = 0;  // bytes of the byte-order mark seen; 3 once decided
    std::uint64_t line_ = 1;       // the physical line being read
    std::uint64_t recordLine_ = 1;

    // The current record: the kept fields' text one after the other (secret,
    // since it holds the passwords: wiped as each record begins and at the
    // end of the input), and where each kept field lies in it.
    SecretString text_ = MakeSecretString();
    std::vector<CsvRecord::Span> spans_;
    std::size_t fieldIndex_ = 0;
    std::size_t fieldStart_ = 0;
    bool keepField_ = true;

    bool columnsSet_ = false;
    std::size_t fieldCount_ = 0;
    std::vector<bool> keep_;
};
