#include "exports/export_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "base/byte_order_mark.h"
#include "base/hash.h"
#include "base/secret_memory.h"
#include "exports/csv/csv_reader.h"
#include "exports/json/json_filter.h"
#include "exports/json/json_top_keys.h"
#include "exports/line_reader.h"
#include "exports/xml/keepass_xml.h"
#include "exports/zip/zip_member.h"
#include "text/text_encoding.h"

// Passes everything on until the input is refused, and nothing after.
class ExportSinkGuard final : public ExportSink {
public:
    explicit ExportSinkGuard(ExportSink& sink) : sink_(sink) {}
    bool HasRefused() const { return refused_; }
    // Whether anything has been handed on: an input without that is refused.
    bool HandedOn() const { return handedOn_; }

    void Entry(const ExportEntry& entry) override {
        if (refused_) return;
        handedOn_ = true;
        sink_.Entry(entry);
    }
    void Malformed(const Reason& reason) override {
        if (refused_) return;
        handedOn_ = true;
        sink_.Malformed(reason);
    }
    void NotLogin(std::uint64_t line) override {
        if (refused_) return;
        ++notLogins_;
        sink_.NotLogin(line);
    }
    void Refused(const Reason& reason) override {
        if (refused_) return;
        refused_ = true;
        sink_.Refused(reason);
    }
    std::uint64_t NotLogins() const { return notLogins_; }

private:
    ExportSink& sink_;
    bool refused_ = false;
    bool handedOn_ = false;
    std::uint64_t notLogins_ = 0;
};

// The input as the readers see it, in UTF-8 (UTF-16 is decoded on the way
// in): the bytes held while the format is chosen, then the rest of the
// source, piece by piece. Every buffer of it holds passwords: all are
// secret memory, wiped as soon as a piece has been handed on.
class ExportInput {
public:
    explicit ExportInput(InputSource& source)
        : source_(source),
          buffer_(BufferSize),
          decoded_(MakeSecretString()),
          held_(MakeSecretString()),
          given_(MakeSecretString()) {}

    // Holds more of the input, to choose the format from; false at the end
    // of the input or when reading failed.
    bool Hold() {
        const char* piece = nullptr;
        const long count = Decoded(piece);
        if (count > 0) held_.append(piece, static_cast<std::size_t>(count));
        return count > 0;
    }
    std::string_view Held() const { return held_; }
    bool Ended() const { return ended_; }

    // The next piece: the held bytes first, then what the source gives. The
    // count, 0 at the end of the input, -1 when reading failed.
    long Next(const char*& piece) {
        if (!held_.empty()) {
            given_.swap(held_);
            piece = given_.data();
            return static_cast<long>(given_.size());
        }
        Wipe(given_);
        return Decoded(piece);
    }

    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

private:
    static constexpr std::size_t BufferSize = 1 << 16;

    // The next piece of text from the source, through the UTF-16 filter
    // (which may hold a few bytes back, so a piece may come out empty
    // while the input goes on).
    long Decoded(const char*& piece) {
        WipeFilled(decoded_);
        while (decoded_.empty() && !ended_ && !failed_) {
            WipeStackBelow();  // the reading may wait: nothing read before is left on the stack meanwhile
            const long count = source_.Read(buffer_.Data(), buffer_.Size(), error_);
            if (count < 0) {
                failed_ = true;
            } else if (count == 0) {
                ended_ = true;
                filter_.Finish(*this);
            } else {
                filter_.Feed(buffer_.Data(), static_cast<std::size_t>(count), *this);
                WipeBytes(buffer_.Data(), static_cast<std::size_t>(count));
            }
        }
        piece = decoded_.data();
        if (failed_) return -1;
        return static_cast<long>(decoded_.size());
    }

public:
    // The filter's sink.
    bool operator()(const char* text, std::size_t count) {
        decoded_.append(text, count);
        return true;
    }

private:
    InputSource& source_;
    SecretBuffer buffer_;
    Utf16Filter filter_;
    SecretString decoded_, held_, given_;
    bool ended_ = false, failed_ = false;
    std::string error_;
};

// The reader of the chosen format.
class ExportFormatReader {
public:
    virtual ~ExportFormatReader() = default;
    // Reads the input to its end, or until the sink has refused it.
    virtual void Read(ExportInput& input, const ExportSinkGuard& sink) = 0;
};

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (LowerAscii(text[i]) != lower[i]) return false;
    return true;
}

// A header's fields as far as a reason may show them: each one's known
// column name (KnownColumnName), or null. No text of the input is kept.
struct HeaderFields {
    std::vector<const char*> known;
    std::size_t column = npos;  // the first field named as the column given
};

// How a header's fields are named: the column given (lowercase; empty for
// none), and the code page of a header that is not UTF-8, the same as of
// the names in its records (Excel on a Chinese Windows writes the whole
// file in GBK).
struct HeaderNaming {
    std::string_view column;
    NameEncoding encoding = NameEncoding::Auto;
};

// Each field is matched as its text in UTF-8, decoded as the names are.
HeaderFields NameFields(const CsvRecord& record, const HeaderNaming& naming) {
    HeaderFields fields;
    std::string decoded;
    for (std::size_t i = 0; i < record.FieldCount(); ++i) {
        DecodeField(record.Field(i), naming.encoding, decoded);
        fields.known.push_back(KnownColumnName(decoded));
        if (fields.column == npos && !naming.column.empty() && EqualsIgnoringCase(decoded, naming.column))
            fields.column = i;
    }
    return fields;
}

// The index of the first field that is the known column name, or npos.
std::size_t FindColumn(const HeaderFields& fields, const char* name) {
    for (std::size_t i = 0; i < fields.known.size(); ++i)
        if (fields.known[i] && std::strcmp(fields.known[i], name) == 0) return i;
    return npos;
}

bool NamesAnyColumn(const HeaderFields& fields) {
    for (const char* known : fields.known)
        if (known) return true;
    return false;
}

// Of the rows whose marks the header holds every one of, the one with the
// most marks: the most specific (Proton Pass's header holds Chrome's four
// marks too); of rows with as many, the first.
const ExportFormatInfo* DetectCsvFormat(const HeaderFields& fields) {
    const ExportFormatInfo* chosen = nullptr;
    std::size_t chosenMarks = 0;
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != ExportKind::Csv || row.csv.quirks.find != CsvFind::Marks) continue;
        std::size_t marks = 0;
        bool all = true;
        for (const char* mark : row.csv.marks) {
            if (!mark) continue;
            ++marks;
            if (FindColumn(fields, mark) == npos) all = false;
        }
        if (all && marks > chosenMarks) {
            chosen = &row;
            chosenMarks = marks;
        }
    }
    return chosen;
}

// The columns of a header whose names are those of a password column.
std::vector<std::size_t> PasswordNamedColumns(const HeaderFields& fields) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < fields.known.size(); ++i)
        for (const char* name : PasswordColumnNames())
            if (fields.known[i] && std::strcmp(fields.known[i], name) == 0) found.push_back(i);
    return found;
}

// The first of the names that is a column of the header, or npos.
std::size_t FindFirstColumn(const HeaderFields& fields, ColumnNames names) {
    for (const char* name : names)
        if (const std::size_t index = FindColumn(fields, name); index != npos) return index;
    return npos;
}

// A refusal of a header, with its known columns shown and the others counted.
Reason HeaderReason(ReasonCode code, std::uint64_t line, const HeaderFields& fields, char separator) {
    Reason reason(code, line);
    reason.separator = separator;
    for (const char* known : fields.known) reason.AddColumn(known);
    return reason;
}

// A line read with one separator, with the bounds of a header.
struct HeaderLine {
    char separator = ',';
    HeaderFields fields;
    bool malformed = false;                        // the line is no single CSV record
    ReasonCode cause = ReasonCode::CsvStrayQuote;  // the rule it broke, when it is none
    bool tooManyFields = false;
};

// Reads one line, and only its first record, with the bounds of a header.
HeaderLine ReadHeaderLine(std::string_view line, char separator, const HeaderNaming& naming) {
    class Probe final : public CsvRecordSink {
    public:
        Probe(HeaderLine& header, const HeaderNaming& naming) : header_(header), naming_(naming) {}
        int records = 0;
        void Record(const CsvRecord& record) override {
            if (++records > 1) return;
            header_.fields = NameFields(record, naming_);
        }
        void Malformed(const Reason& reason) override {
            if (++records == 1) header_.cause = reason.code;
            header_.malformed = true;
        }

    private:
        HeaderLine& header_;
        const HeaderNaming& naming_;
    };
    HeaderLine header;
    header.separator = separator;
    Probe probe(header, naming);
    CsvReader reader(probe, CsvQuoting::Doubled, separator);
    reader.SetRecordBounds(HeaderBytesLimit, HeaderFieldsLimit);
    reader.Feed(line.data(), line.size());
    header.tooManyFields = reader.RecordOverflow() == CsvReader::Overflow::Fields;
    reader.Finish();
    if (probe.records != 1) header.malformed = true;
    if (header.malformed) header.fields = HeaderFields();
    return header;
}

// Reads the input in pieces into Feed, then Finish at its end.
class PushFormatReader : public ExportFormatReader {
public:
    void Read(ExportInput& input, const ExportSinkGuard& sink) override {
        const char* piece = nullptr;
        long count;
        while (!sink.HasRefused() && (count = input.Next(piece)) > 0) Feed(piece, static_cast<std::size_t>(count));
        if (!sink.HasRefused() && !input.Failed()) Finish();
    }

protected:
    virtual void Feed(const char* bytes, std::size_t count) = 0;
    virtual void Finish() = 0;
};

// One password a line. Of a line only its first bytes are kept, and its length.
class LinesReader final : public PushFormatReader {
public:
    explicit LinesReader(ExportSink& sink) : sink_(sink), line_(MakeSecretString()) {}

private:
    void Feed(const char* bytes, std::size_t count) override {
        LineSink lineSink{*this};
        lines_.Feed(bytes, count, lineSink);
    }
    void Finish() override {
        LineSink lineSink{*this};
        lines_.Finish(lineSink);
    }

    struct LineSink {
        LinesReader& reader;
        bool Add(const char* bytes, std::size_t count) {
            const std::size_t room = KeptPasswordBytes - reader.line_.size();
            reader.line_.append(bytes, count < room ? count : room);
            reader.length_ += count;
            return true;
        }
        bool End() {
            reader.EndLine();
            return true;
        }
    };

    void EndLine() {
        if (length_ != 0) sink_.Entry(ExportEntry{{}, {}, line_, length_, {}, lines_.LineNumber(), false});
        WipeFilled(line_);
        length_ = 0;
    }

    ExportSink& sink_;
    LineReader lines_;
    SecretString line_;  // a password's first bytes
    std::uint64_t length_ = 0;
};

// FNV-1a, 64 bits, over the kept fields each preceded by its length, so
// that no two different triples run together into the same bytes, and the
// password's whole length.
std::uint64_t HashFields(std::string_view a, std::string_view b, std::string_view c, std::uint64_t cLength) {
    std::uint64_t hash = Fnv1aBasis;
    const auto add = [&hash](const char* bytes, std::size_t count) { hash = Fnv1a(hash, bytes, count); };
    const auto addNumber = [&add](std::uint64_t number) {
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(number >> (8 * i));
        add(bytes, sizeof bytes);
    };
    for (std::string_view field : {a, b, c}) {
        addNumber(field.size());
        add(field.data(), field.size());
    }
    addNumber(cLength);
    return hash;
}

// LastPass's browser export writes &amp;, &lt; and &gt; for &, < and >.
// Decodes those three in one pass (so "&amp;lt;" gives "&lt;"); false when
// the text holds none of them.
bool DecodeEntities(std::string_view text, SecretString& decoded) {
    WipeFilled(decoded);
    bool changed = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) break;
        decoded.append(text.data() + i, amp - i);
        const std::string_view rest = text.substr(amp);
        if (rest.substr(0, 5) == "&amp;") {
            decoded += '&';
            i = amp + 5;
        } else if (rest.substr(0, 4) == "&lt;") {
            decoded += '<';
            i = amp + 4;
        } else if (rest.substr(0, 4) == "&gt;") {
            decoded += '>';
            i = amp + 4;
        } else {
            decoded += '&';
            i = amp + 1;
            continue;
        }
        changed = true;
    }
    decoded.append(text.data() + i, text.size() - i);
    return changed;
}

// The value of a line "label:value" of a cell of such lines (ended by LF or
// CR LF), the first with the label (any case): found or not, and whether it
// is whole (a line cut by the end of a cell kept only in part is not).
struct LabelledValue {
    std::string_view value;
    bool found = false, whole = true;
};

LabelledValue FindLabelled(std::string_view cell, bool cellWhole, std::string_view label) {
    LabelledValue found;
    while (!cell.empty()) {
        const std::size_t end = cell.find('\n');
        std::string_view line = cell.substr(0, end);
        const bool lineWhole = end != std::string_view::npos || cellWhole;
        cell = end == std::string_view::npos ? std::string_view() : cell.substr(end + 1);
        if (lineWhole && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() <= label.size() || line[label.size()] != ':' ||
            !EqualsIgnoringCase(line.substr(0, label.size()), label))
            continue;
        found.value = line.substr(label.size() + 1);
        found.found = true;
        found.whole = lineWhole;
        return found;
    }
    return found;
}

// A CSV export with a header: a manager's, or any with the column named.
// Of each record only the fields read are kept, each to its bound: the
// password to KeptPasswordBytes (and its length), a name or username to
// KeptNameBytes and a few bytes more, so that cutting it at a character
// still marks the cut.
class CsvExportReader final : public PushFormatReader, private CsvRecordSink {
public:
    CsvExportReader(const ExportFormatInfo& format, std::string_view column, char separator, NameEncoding encoding,
                    ExportSink& sink)
        : format_(format),
          column_(LowerAscii(column)),
          separator_(separator),
          encoding_(encoding),
          sink_(sink),
          csv_(*this, CsvQuoting::Doubled, separator),
          decoded_(MakeSecretString()) {
        csv_.SetRecordBounds(HeaderBytesLimit, HeaderFieldsLimit);
        // An export without a header: its columns are known before its first record.
        if (format_.csv.quirks.find == CsvFind::Positions) {
            headerRead_ = true;
            HeaderFields fields;
            for (const char* name : format_.csv.marks)
                if (name) fields.known.push_back(name);
            UseColumns(0, fields);
        }
    }

private:
    // Bytes kept of a name or username beyond KeptNameBytes: a UTF-8
    // character's worth, so that a cut text is known to be longer.
    static constexpr std::size_t NameSlack = 4;
    static constexpr std::size_t NameBytes = KeptNameBytes + NameSlack;
    // Enpass's field labels are short words: longer ones are none of those read.
    static constexpr std::size_t LabelBytes = 16;
    // A cell of labelled lines, such as Zoho Vault's SecretData, is kept to
    // this bound: its password line must end within it.
    static constexpr std::size_t LabelledCellBytes = 1 << 16;

    void Feed(const char* bytes, std::size_t count) override {
        csv_.Feed(bytes, count);
        // A header past its bounds is refused as soon as that is seen.
        if (!headerRead_ && csv_.RecordOverflow() != CsvReader::Overflow::None) RefuseLongHeader();
    }
    void Finish() override {
        csv_.Finish();
        if (!headerRead_) sink_.Refused(Reason(ReasonCode::NoCsvRecord, 0));
    }

    void RefuseLongHeader() {
        headerRead_ = true;  // nothing more is read
        sink_.Refused(csv_.RecordOverflow() == CsvReader::Overflow::Fields
                          ? Limited(ReasonCode::HeaderTooManyColumns, csv_.RecordLine(), HeaderFieldsLimit)
                          : Limited(ReasonCode::HeaderTooLong, csv_.RecordLine(), HeaderBytesLimit));
    }

    void Record(const CsvRecord& record) override {
        if (!headerRead_) {
            ReadHeader(record);
        } else if (format_.csv.shape == CsvShape::Pairs) {
            ReadPairs(record);
        } else {
            ReadEntry(record);
        }
    }

    void Malformed(const Reason& reason) override {
        if (headerRead_) {
            pairs_ = Pairs();
            if (reason.code == ReasonCode::CsvFieldCount && format_.csv.quirks.find == CsvFind::Positions) {
                // No header to hold it to: the fields its records have at least.
                Reason fewer = reason;
                fewer.format = format_.format;
                fewer.bound = reason.bound - (format_.csv.shape == CsvShape::OpenEnd ? 1 : 0);
                return sink_.Malformed(fewer);
            }
            sink_.Malformed(reason);
            return;
        }
        if (csv_.RecordOverflow() != CsvReader::Overflow::None) return RefuseLongHeader();
        headerRead_ = true;  // nothing more is read
        Reason refusal(ReasonCode::HeaderNotCsv, reason.line);
        refusal.cause = reason.code;
        refusal.number = reason.number;
        refusal.bound = reason.bound;
        sink_.Refused(refusal);
    }

    // The header names the columns read; a header that lacks them is refused
    // with what it has.
    void ReadHeader(const CsvRecord& record) {
        if (csv_.RecordOverflow() != CsvReader::Overflow::None) return RefuseLongHeader();
        headerRead_ = true;
        UseColumns(record.Line(), NameFields(record, {column_, encoding_}));
    }

    // Finds the columns read among the header's fields and sets the reading
    // of the records after it.
    void UseColumns(std::uint64_t line, const HeaderFields& fields) {
        if (!FindPasswordColumn(line, fields)) return;

        if (format_.csv.shape == CsvShape::Pairs) {
            csv_.SetFieldByField();
            return;
        }
        if (format_.csv.quirks.find == CsvFind::NameRule) {
            titles_[0] = FindFirstColumn(fields, TitleColumnNames());
            usernames_[0] = FindFirstColumn(fields, UsernameColumnNames());
        } else {
            for (const char* group : format_.csv.groups)
                if (group && group_ == npos) group_ = FindColumn(fields, group);
            for (std::size_t i = 0; i < 2; ++i) {
                if (format_.csv.titles[i]) titles_[i] = FindColumn(fields, format_.csv.titles[i]);
                if (format_.csv.usernames[i]) usernames_[i] = FindColumn(fields, format_.csv.usernames[i]);
            }
        }
        if (format_.csv.quirks.typeColumn) type_ = FindColumn(fields, format_.csv.quirks.typeColumn);

        std::vector<std::size_t> limits(fields.known.size(), 0);
        const auto keep = [&limits](std::size_t index, std::size_t bytes) {
            if (index != npos && limits[index] < bytes) limits[index] = bytes;
        };
        // With entities, & is written &amp;: a Qelvo password is whole in 5 times as many bytes.
        const bool entities = format_.csv.quirks.alternative == CsvAlternative::Entities;
        keep(password_, format_.csv.quirks.passwordLabel ? LabelledCellBytes
                        : entities                       ? 5 * KeptPasswordBytes
                                                         : KeptPasswordBytes);
        for (std::size_t index : {group_, titles_[0], titles_[1], usernames_[0], usernames_[1]}) keep(index, NameBytes);
        keep(type_, LabelBytes);
        csv_.SetColumns(fields.known.size(), limits,
                        format_.csv.shape == CsvShape::OpenEnd ? CsvWidth::OpenEnd : CsvWidth::Exact);
        csv_.SetQuoting(format_.csv.quoting);
    }

    // Sets password_, or refuses the header with what it lacks and its known columns.
    bool FindPasswordColumn(std::uint64_t line, const HeaderFields& fields) {
        const auto refuse = [&](ReasonCode code) {
            Reason reason = HeaderReason(code, line, fields, separator_);
            reason.format = format_.format;
            return reason;
        };
        if (format_.csv.quirks.find == CsvFind::Positions && !column_.empty()) {
            Reason reason(ReasonCode::ColumnWithoutHeader, 0);
            reason.format = format_.format;
            sink_.Refused(reason);
            return false;
        }
        if (format_.csv.shape == CsvShape::Pairs) {
            if (!column_.empty()) {
                sink_.Refused(refuse(ReasonCode::ColumnNotForPairs));
                return false;
            }
            if (FindColumn(fields, format_.csv.password) != npos) return true;
            sink_.Refused(refuse(ReasonCode::NotThatHeader));
            return false;
        }
        if (format_.csv.quirks.find == CsvFind::NameRule && column_.empty()) {
            const std::vector<std::size_t> found = PasswordNamedColumns(fields);
            if (found.size() == 1) {
                password_ = found[0];
                return true;
            }
            if (found.empty()) {
                sink_.Refused(refuse(ReasonCode::NoPasswordColumn));
            } else {
                Reason reason(ReasonCode::SeveralPasswordColumns, line);
                for (std::size_t index : found) reason.AddColumn(fields.known[index]);
                sink_.Refused(reason);
            }
            return false;
        }
        if (!column_.empty()) {
            password_ = fields.column;
            if (password_ == npos) sink_.Refused(refuse(ReasonCode::NoGivenColumn));
            return password_ != npos;
        }
        if (!format_.csv.password) {
            sink_.Refused(Reason(ReasonCode::NoColumnGiven, line));
            return false;
        }
        password_ = FindColumn(fields, format_.csv.password);
        if (password_ != npos) return true;
        Reason reason = refuse(ReasonCode::NoFormatPasswordColumn);
        reason.column = format_.csv.password;
        sink_.Refused(reason);
        return false;
    }

    std::string_view FieldAt(const CsvRecord& record, std::size_t index) const {
        return index == npos ? std::string_view() : record.Field(index);
    }
    // The first of two columns not empty in the record.
    std::string_view FirstOf(const CsvRecord& record, const std::size_t (&indexes)[2]) const {
        const std::string_view first = FieldAt(record, indexes[0]);
        return first.empty() ? FieldAt(record, indexes[1]) : first;
    }

    // Whether the record's type column, if it has one, says it holds a login.
    bool IsLogin(const CsvRecord& record) const {
        if (type_ == npos) return true;
        const CsvQuirks& quirks = format_.csv.quirks;
        const std::string_view type = record.Field(type_);
        const auto is = [&](const char* value) {
            return record.FieldLength(type_) == type.size() && EqualsIgnoringCase(type, value);
        };
        return quirks.loginType ? is(quirks.loginType) : !is(quirks.notLoginType);
    }

    void ReadEntry(const CsvRecord& record) {
        if (password_ == npos) return;  // the header was refused
        if (!IsLogin(record)) return sink_.NotLogin(record.Line());
        std::string_view password = record.Field(password_);
        std::uint64_t passwordLength = record.FieldLength(password_);
        const std::string_view group = FieldAt(record, group_);
        const std::string_view title = FirstOf(record, titles_);
        std::string_view username = FirstOf(record, usernames_);
        if (const char* label = format_.csv.quirks.passwordLabel) {
            const std::string_view cell = password;
            const bool cellWhole = passwordLength == cell.size();
            const LabelledValue found = FindLabelled(cell, cellWhole, label);
            if ((!found.found && !cellWhole) || !found.whole) {
                Reason reason = Limited(ReasonCode::CsvCellTooLong, record.Line(), LabelledCellBytes);
                reason.column = format_.csv.password;
                return sink_.Malformed(reason);
            }
            password = found.value;
            passwordLength = password.size();
            if (username.empty() && format_.csv.quirks.usernameLabel)
                username = FindLabelled(cell, cellWhole, format_.csv.quirks.usernameLabel).value;
        }
        if (passwordLength == 0) return;

        if (format_.csv.quirks.dropRepeats &&
            !seen_.insert(HashFields(title, username, password, passwordLength)).second)
            return;

        std::string_view alternative;
        if (format_.csv.quirks.alternative == CsvAlternative::Entities && password.size() == passwordLength &&
            DecodeEntities(password, decoded_) && decoded_.size() <= KeptPasswordBytes)
            alternative = decoded_;

        Hand(record.Line(), group, title, username, password, passwordLength, alternative);
    }

    // The entry, named "group/title", or "title", or nothing (it is then
    // named by its line where it is shown); names and
    // usernames in UTF-8, whatever the export's code page.
    void Hand(std::uint64_t line, std::string_view group, std::string_view title, std::string_view username,
              std::string_view password, std::uint64_t passwordLength, std::string_view alternative) {
        if (!group.empty()) {
            DecodeField(group, encoding_, name_);
            name_ += '/';
            DecodeField(title, encoding_, title_text_);
            name_ += title_text_;
        } else if (!title.empty()) {
            DecodeField(title, encoding_, name_);
        } else {
            name_.clear();  // named by its line where it is shown
        }
        CutToLimit(name_, KeptNameBytes);
        DecodeField(username, encoding_, username_text_);
        CutToLimit(username_text_, KeptNameBytes);
        sink_.Entry(ExportEntry{name_, username_text_, password.substr(0, KeptPasswordBytes), passwordLength,
                                alternative, line, false});
    }

    // Enpass: "title", then pairs of a label and its value, then, when the
    // record has an even number of fields, a note. The password is the first
    // value labelled "password" that is not empty, the username the first
    // labelled "username", or else "e-mail" or "email"; a label may start
    // with '*' (a field Enpass hides).
    enum class Label { Other, Password, Username, Email };
    struct Pairs {
        std::string title, password, username;
        std::uint64_t passwordLength = 0;
        Label label = Label::Other;  // of the last label read
        Label usernameFrom = Label::Other;
    };

    std::size_t FieldLimit(std::size_t index) override {
        if (!headerRead_) return 0;
        if (index == 0) return NameBytes;
        if (index % 2 == 1) return LabelBytes;
        switch (pairs_.label) {
            case Label::Password: return pairs_.passwordLength == 0 ? KeptPasswordBytes : 0;
            case Label::Username: return pairs_.usernameFrom != Label::Username ? NameBytes : 0;
            case Label::Email: return pairs_.usernameFrom == Label::Other ? NameBytes : 0;
            case Label::Other: return 0;
        }
        return 0;
    }

    void Field(std::size_t index, std::string_view kept, std::uint64_t length) override {
        if (index == 0) {
            pairs_.title.assign(kept.data(), kept.size());
        } else if (index % 2 == 1) {
            pairs_.label = Label::Other;
            if (kept.size() < length) return;
            std::string label = LowerAscii(kept);
            if (!label.empty() && label[0] == '*') label.erase(0, 1);
            if (label == "password") pairs_.label = Label::Password;
            if (label == "username") pairs_.label = Label::Username;
            if (label == "e-mail" || label == "email") pairs_.label = Label::Email;
        } else if (length > 0) {
            switch (pairs_.label) {
                case Label::Password:
                    if (pairs_.passwordLength != 0) break;
                    pairs_.password.assign(kept.data(), kept.size());
                    pairs_.passwordLength = length;
                    break;
                case Label::Username:
                case Label::Email:
                    if (pairs_.usernameFrom == Label::Username ||
                        (pairs_.usernameFrom == Label::Email && pairs_.label == Label::Email))
                        break;
                    pairs_.username.assign(kept.data(), kept.size());
                    pairs_.usernameFrom = pairs_.label;
                    break;
                case Label::Other: break;
            }
        }
    }

    void ReadPairs(const CsvRecord& record) {
        const Pairs pairs = std::move(pairs_);
        pairs_ = Pairs();
        if (pairs.passwordLength == 0) return;
        Hand(record.Line(), {}, pairs.title, pairs.username, pairs.password, pairs.passwordLength, {});
    }

    const ExportFormatInfo& format_;
    const std::string column_;  // lowercase; empty for the format's own
    const char separator_;
    const NameEncoding encoding_;
    ExportSink& sink_;
    CsvReader csv_;
    bool headerRead_ = false;
    std::size_t password_ = npos, group_ = npos, type_ = npos;
    std::size_t titles_[2] = {npos, npos}, usernames_[2] = {npos, npos};
    std::string name_, title_text_, username_text_;
    SecretString decoded_;  // a password with its entities decoded
    std::unordered_set<std::uint64_t> seen_;
    Pairs pairs_;
};

// A manager's JSON export, read as it is pulled by the row's reader
// (exports/json/).
class JsonExportReader final : public ExportFormatReader, private PieceSource {
public:
    JsonExportReader(const JsonShape& shape, ExportSink& sink) : shape_(shape), sink_(sink) {}

private:
    void Read(ExportInput& input, const ExportSinkGuard&) override {
        input_ = &input;
        shape_.read(*this, sink_);
    }
    long Next(const char*& piece) override { return input_->Next(piece); }

    const JsonShape& shape_;
    ExportSink& sink_;
    ExportInput* input_ = nullptr;
};

// KeePass's XML export, through expat.
class XmlExportReader final : public PushFormatReader {
public:
    explicit XmlExportReader(ExportSink& sink) : xml_(sink) {}

private:
    void Feed(const char* bytes, std::size_t count) override { xml_.Feed(bytes, count); }
    void Finish() override { xml_.Finish(); }

    KeePassXmlReader xml_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view ByteOrderMark(Utf8ByteOrderMark, sizeof Utf8ByteOrderMark);

// What the start of an input plainly is, before any reader looks at it.
enum class InputStart {
    Unknown,  // more of the input is needed
    Text,
    Json,
    Xml,
    KeePassDatabase,
    Zip,
    Encrypted,  // a manager's encrypted export (EncryptedExportRow)
    Binary,
};

// The row whose encrypted export the held bytes start as, or null; more:
// they are the start of such a file's signature, so more are needed.
const ExportFormatInfo* EncryptedExportRow(std::string_view held, bool ended, bool& more) {
    more = false;
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (!row.json.encryptedStart) continue;
        const std::string_view signature = row.json.encryptedStart;
        if (held.substr(0, signature.size()) == signature) return &row;
        more = more || (held.size() < signature.size() && !ended && signature.substr(0, held.size()) == held);
    }
    return nullptr;
}

// The first line of the text after a byte-order mark and blank lines, and
// whether it is whole (ended by a line end, or by the end of the input).
std::string_view FirstLine(std::string_view held, bool ended, bool& whole) {
    std::size_t first = held.substr(0, 3) == ByteOrderMark ? 3 : 0;
    while (first < held.size() && (held[first] == '\r' || held[first] == '\n')) ++first;
    const std::size_t end = held.find('\n', first);
    whole = end != std::string_view::npos || ended;
    std::string_view line = held.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    return line;
}

InputStart StartOf(std::string_view held, bool ended) {
    // KeePass databases (.kdbx, and KeePass 1's .kdb) begin with these signatures.
    static constexpr std::string_view KeePassSignature = "\x03\xD9\xA2\x9A";
    static constexpr std::string_view ZipSignature = "PK\x03\x04";
    for (std::string_view signature : {KeePassSignature, ZipSignature}) {
        if (held.size() < signature.size() && !ended && signature.substr(0, held.size()) == held)
            return InputStart::Unknown;
    }
    if (held.substr(0, KeePassSignature.size()) == KeePassSignature) return InputStart::KeePassDatabase;
    if (held.substr(0, ZipSignature.size()) == ZipSignature) return InputStart::Zip;
    bool more = false;
    if (EncryptedExportRow(held, ended, more)) return InputStart::Encrypted;
    if (more) return InputStart::Unknown;

    std::size_t first = 0;
    if (held.substr(0, 3) == ByteOrderMark) {
        first = 3;
    } else if (!ended && held.size() < 3 && ByteOrderMark.substr(0, held.size()) == held) {
        return InputStart::Unknown;  // perhaps the start of the mark
    }
    while (first < held.size() && IsBlank(held[first])) ++first;
    if (first == held.size()) return ended ? InputStart::Text : InputStart::Unknown;
    switch (held[first]) {
        case '{':
        case '[': return InputStart::Json;
        case '<': return InputStart::Xml;
        default: break;
    }
    // Text is told from binary data by its first line, held whole: a NUL
    // byte there is no text. Only that line counts, however the input came.
    // (Text in UTF-16, which has NUL bytes, is for a decoding layer in front
    // of the readers to turn into UTF-8 before it reaches this point.)
    bool whole = false;
    const std::string_view line = FirstLine(held, ended, whole);
    if (!whole && line.size() < HeaderBytesLimit) return InputStart::Unknown;
    const std::string_view start = held.substr(0, static_cast<std::size_t>(line.data() - held.data()) + line.size());
    return start.find('\0') != std::string_view::npos ? InputStart::Binary : InputStart::Text;
}

bool HoldsSeparator(std::string_view line) { return line.find_first_of(",;\t") != std::string_view::npos; }

// The separators a header is tried with, in turn: Excel writes ';' or TAB
// where the decimal sign is a comma.
constexpr char Separators[] = {',', ';', '\t'};

// What a header read with one separator tells, with the column given.
struct HeaderVerdict {
    const ExportFormatInfo* row = nullptr;     // null: none
    std::vector<std::size_t> passwordColumns;  // of a header with more than one
};

HeaderVerdict JudgeHeader(const HeaderLine& header, bool columnGiven) {
    HeaderVerdict verdict;
    if (header.malformed || header.tooManyFields) return verdict;
    if (const ExportFormatInfo* detected = DetectCsvFormat(header.fields)) {
        verdict.row = detected;
    } else if (columnGiven) {
        if (header.fields.column != npos) verdict.row = CsvFormatFinding(CsvFind::GivenOnly);
    } else {
        const std::vector<std::size_t> found = PasswordNamedColumns(header.fields);
        if (found.size() == 1) verdict.row = CsvFormatFinding(CsvFind::NameRule);
        if (found.size() > 1) verdict.passwordColumns = found;
    }
    return verdict;
}

// Whether a forced format reads the header: it holds the column of passwords.
// An export without a header fits a first line that is a record as wide as
// its records.
bool FitsHeader(const ExportFormatInfo& row, const HeaderLine& header, bool columnGiven) {
    if (header.malformed || header.tooManyFields) return false;
    if (row.csv.quirks.find == CsvFind::Positions) {
        std::size_t columns = 0;
        for (const char* name : row.csv.marks) columns += name != nullptr;
        const std::size_t fields = header.fields.known.size();
        return row.csv.shape == CsvShape::OpenEnd ? fields + 1 >= columns : fields == columns;
    }
    if (columnGiven) return header.fields.column != npos;
    if (row.csv.quirks.find == CsvFind::NameRule) return PasswordNamedColumns(header.fields).size() == 1;
    return row.csv.password && FindColumn(header.fields, row.csv.password) != npos;
}

// Whether any reading of a first line names a known column (or the one given).
bool NamesAnyColumn(const std::vector<HeaderLine>& headers) {
    for (const HeaderLine& header : headers)
        if (NamesAnyColumn(header.fields) || header.fields.column != npos) return true;
    return false;
}

// The reading of a header to show in a refusal: the one that names the most
// known columns, then the one with the most columns.
const HeaderLine& ShownReading(const std::vector<HeaderLine>& headers) {
    const auto knownCount = [](const HeaderLine& header) {
        std::size_t count = 0;
        for (const char* known : header.fields.known) count += known != nullptr;
        return count;
    };
    const HeaderLine* shown = &headers[0];
    for (const HeaderLine& header : headers) {
        const std::size_t known = knownCount(header), shownKnown = knownCount(*shown);
        if (known > shownKnown || (known == shownKnown && header.fields.known.size() > shown->fields.known.size()))
            shown = &header;
    }
    return *shown;
}

// What the lines after a first line that names no known column are: most
// of them a single field, as in a list of passwords; or as many fields as
// the first line, as in an export without a header; or neither, or none.
enum class Body { List, Headerless, Unknown };

// The lines looked at after such a first line, and the bytes they may take.
constexpr std::size_t BodyLinesLooked = 16;
constexpr std::size_t BodyBytesLooked = 1 << 16;

Body JudgeBody(std::string_view body, bool ended, const std::vector<HeaderLine>& headers, std::uint64_t& fields) {
    std::size_t looked = 0, single = 0, same[std::size(Separators)] = {};
    while (looked < BodyLinesLooked && !body.empty()) {
        const std::size_t end = body.find('\n');
        if (end == std::string_view::npos && !ended) break;  // a line cut by the bound
        std::string_view line = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        ++looked;
        if (!HoldsSeparator(line)) {
            ++single;
            continue;
        }
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const std::size_t width = headers[i].fields.known.size();
            if (headers[i].malformed || width < 2) continue;
            const HeaderLine row = ReadHeaderLine(line, headers[i].separator, {});
            same[i] += !row.malformed && row.fields.known.size() == width;
        }
    }
    if (looked == 0) return Body::Unknown;
    if (2 * single > looked) return Body::List;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (2 * same[i] > looked) {
            fields = headers[i].fields.known.size();
            return Body::Headerless;
        }
    }
    return Body::Unknown;
}

// Holds the lines after the first (up to BodyLinesLooked of them, and
// BodyBytesLooked bytes) and judges them; false when reading failed.
bool LookAtBody(ExportInput& input, const std::vector<HeaderLine>& headers, Body& body, std::uint64_t& fields) {
    const auto bodyOf = [&input]() {
        bool whole = false;
        const std::string_view held = input.Held();
        const std::string_view line = FirstLine(held, input.Ended(), whole);
        std::size_t after = static_cast<std::size_t>(line.data() - held.data()) + line.size();
        if (after < held.size() && held[after] == '\r') ++after;
        if (after < held.size() && held[after] == '\n') ++after;
        return held.substr(after);
    };
    // The lines JudgeBody looks at: ended, and not blank (blank lines are
    // passed over, so they must not end the holding early, or how much is
    // judged would depend on how the input came).
    const auto linesToJudge = [](std::string_view text) {
        std::size_t lines = 0;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
            lines += end > start && !(end == start + 1 && text[start] == '\r');
        return lines;
    };
    std::string_view text = bodyOf();
    while (!input.Ended() && linesToJudge(text) < BodyLinesLooked && text.size() < BodyBytesLooked) {
        if (!input.Hold() && input.Failed()) return false;
        text = bodyOf();
    }
    const bool whole = input.Ended() && text.size() <= BodyBytesLooked;
    body = JudgeBody(text.substr(0, BodyBytesLooked), whole, headers, fields);
    return true;
}

}  // namespace

// What the start of an input tells: the row that reads it (with the
// separator of a CSV header), or why it is refused; neither for an input
// without a byte of text, or when reading it failed.
struct ExportChoice {
    const ExportFormatInfo* row = nullptr;
    char separator = ',';
    bool refused = false;
    Reason refusal;
    bool failed = false;
    bool zip = false;  // a zip, whose member is the export
};

namespace {

ExportChoice ReadAs(const ExportFormatInfo* row, char separator = ',') {
    ExportChoice choice;
    choice.row = row;
    choice.separator = separator;
    return choice;
}

ExportChoice RefuseFor(const Reason& reason) {
    ExportChoice choice;
    choice.refused = true;
    choice.refusal = reason;
    return choice;
}

ExportChoice ReadingFailed() {
    ExportChoice choice;
    choice.failed = true;
    return choice;
}

// An input that starts as XML, or JSON with a format forced: the first row
// of that syntax (of the manager forced, if one is).
ExportChoice ChooseBySyntax(ExportKind syntax, const ExportFormatInfo* forced) {
    if (const ExportFormatInfo* row = ExportFormatOfKind(syntax, forced)) return ReadAs(row);
    Reason reason(ReasonCode::NotThatSyntax, 0);
    reason.syntax = syntax;
    reason.format = forced ? forced->format : ExportFormat::Detect;
    return RefuseFor(reason);
}

// Whether the row is a zip row of the manager forced, or of any when none is.
bool ZipRowOf(const ExportFormatInfo& row, const ExportFormatInfo* forced) {
    return row.kind == ExportKind::Zip &&
           (!forced || (row.name && forced->name && std::strcmp(row.name, forced->name) == 0));
}

// A zip: read when a zip row is of the manager forced, if one is.
ExportChoice ChooseZip(const ExportFormatInfo* forced) {
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (!ZipRowOf(row, forced)) continue;
        ExportChoice choice;
        choice.zip = true;
        return choice;
    }
    Reason reason(ReasonCode::NotThatSyntax, 0);
    reason.syntax = ExportKind::Zip;
    reason.format = forced->format;
    return RefuseFor(reason);
}

// Why a zip's member cannot be read (opened: what ZipMember::Open found):
// the reason, with the members of the table (rows: those looked for).
Reason ZipRefusal(const ZipOutcome& opened, const std::vector<const ExportFormatInfo*>& rows) {
    const auto member = [&rows, &opened]() -> const char* {
        for (const ExportFormatInfo* row : rows)
            if (opened.member == row->zip.member) return row->zip.member;
        return nullptr;
    };
    Reason reason(ReasonCode::ZipDamaged, 0);
    switch (opened.problem) {
        case ZipProblem::NoKnownMember:
            reason.code = ReasonCode::ZipArchive;
            for (const ExportFormatInfo* row : rows) reason.AddColumn(row->zip.member);
            break;
        case ZipProblem::AmbiguousMember: reason.code = ReasonCode::ZipMemberTwice; break;
        case ZipProblem::Encrypted: reason.code = ReasonCode::ZipEncrypted; break;
        case ZipProblem::UnsupportedMethod: reason.code = ReasonCode::ZipMethod; break;
        case ZipProblem::MemberPastBound: reason = Limited(ReasonCode::ZipMemberTooLarge, 0, MemberBytesLimit); break;
        case ZipProblem::InputPastBound: reason = Limited(ReasonCode::ZipHeldTooLarge, 0, HeldZipBytesLimit); break;
        default: break;  // no zip after all, or a damaged one
    }
    reason.column = member();
    return reason;
}

// The way out of a first line that is no header: the formats that read an
// export without one.
void AddHeaderlessFormats(Reason& reason) {
    for (const ExportFormatInfo& row : ExportFormats())
        if (row.kind == ExportKind::Csv && row.csv.quirks.find == CsvFind::Positions) reason.AddFormat(row.format);
}

// A first line of a forced CSV format that is another manager's header is
// refused as such (true).
bool RefuseOtherHeader(const ExportFormatInfo& forced, const std::vector<HeaderLine>& headers, bool columnGiven,
                       Reason& reason) {
    for (const HeaderLine& header : headers) {
        const ExportFormatInfo* other = JudgeHeader(header, columnGiven).row;
        if (!other || !other->csv.marks[0] || other == &forced) continue;  // no manager's header
        reason = Reason(ReasonCode::OtherFormatHeader, 1);
        reason.format = forced.format;
        reason.other = other->format;
        return true;
    }
    return false;
}

// A first line of a forced CSV format that fits no reading: another
// manager's header, or no header at all, is refused as such (true).
bool RefuseForcedHeader(const ExportFormatInfo& forced, const std::vector<HeaderLine>& headers, bool columnGiven,
                        Reason& reason) {
    if (RefuseOtherHeader(forced, headers, columnGiven, reason)) return true;
    // A line of fields that names no known column is no header (a header
    // that breaks the rules of CSV or its bounds is refused by the reader).
    const auto record = [](const HeaderLine& header) { return !header.malformed; };
    const auto tooMany = [](const HeaderLine& header) { return header.tooManyFields; };
    const bool readsColumn = columnGiven || forced.csv.quirks.find != CsvFind::GivenOnly;
    if (readsColumn && !NamesAnyColumn(headers) && std::any_of(headers.begin(), headers.end(), record) &&
        std::none_of(headers.begin(), headers.end(), tooMany)) {
        // No header at all: its fields are data, and none is shown.
        reason = Reason(ReasonCode::NoHeader, 1);
        reason.format = forced.format;
        reason.number = ShownReading(headers).fields.known.size();
        AddHeaderlessFormats(reason);
        return true;
    }
    return false;
}

// A forced CSV format reads with the first separator whose reading of the
// header holds its column of passwords; else the header is refused for
// what it is. One without a header reads its first line as a record with
// the first separator that makes it as wide as its records (else ','),
// unless that line is another manager's header.
ExportChoice ChooseForcedCsv(const ExportFormatInfo& forced, std::string_view line, const HeaderNaming& naming) {
    if (line.size() > HeaderBytesLimit) return ReadAs(&forced);  // the reader refuses the header as too long
    const bool columnGiven = !naming.column.empty();
    const bool headerless = forced.csv.quirks.find == CsvFind::Positions;
    std::vector<HeaderLine> headers;
    for (char separator : Separators) headers.push_back(ReadHeaderLine(line, separator, naming));
    Reason reason;
    if (headerless && RefuseOtherHeader(forced, headers, columnGiven, reason)) return RefuseFor(reason);
    for (const HeaderLine& header : headers)
        if (FitsHeader(forced, header, columnGiven)) return ReadAs(&forced, header.separator);
    if (headerless) return ReadAs(&forced);
    if (RefuseForcedHeader(forced, headers, columnGiven, reason)) return RefuseFor(reason);
    // The reader refuses the header, showing its known columns as read
    // with the separator that shows the most.
    return ReadAs(&forced, ShownReading(headers).separator);
}

// A first line that names no known column, and no column was given: the
// lines after it tell a list of passwords (one of which holds a comma,
// say) from an export without a header, which is refused quoting nothing.
ExportChoice ChooseWithoutHeader(ExportInput& input, const std::vector<HeaderLine>& headers) {
    Body body;
    std::uint64_t fields = 0;
    if (!LookAtBody(input, headers, body, fields)) return ReadingFailed();
    if (body == Body::List) return ReadAs(ExportFormatOfKind(ExportKind::Lines));
    Reason reason(body == Body::Headerless ? ReasonCode::NoHeader : ReasonCode::UnknownHeader, 1);
    reason.number = body == Body::Headerless ? fields : ShownReading(headers).fields.known.size();
    if (body == Body::Unknown && headers[0].malformed) {
        reason.code = ReasonCode::FirstLineNotCsv;
        reason.cause = headers[0].cause;
    }
    AddHeaderlessFormats(reason);
    return RefuseFor(reason);
}

// Text, no format forced: the first separator whose reading of the header
// names a format (the rows walked in order: DetectCsvFormat), or one
// password a line when the first line cannot be a header.
ExportChoice DetectCsv(ExportInput& input, std::string_view line, const HeaderNaming& naming) {
    const bool columnGiven = !naming.column.empty();
    if (!HoldsSeparator(line.substr(0, HeaderBytesLimit))) {
        if (columnGiven) return RefuseFor(Reason(ReasonCode::NoHeaderForColumn, 1));
        return ReadAs(ExportFormatOfKind(ExportKind::Lines));
    }
    if (line.size() > HeaderBytesLimit) return RefuseFor(Limited(ReasonCode::FirstLineTooLong, 1, HeaderBytesLimit));
    std::vector<HeaderLine> headers;
    for (char separator : Separators) {
        headers.push_back(ReadHeaderLine(line, separator, naming));
        const HeaderLine& header = headers.back();
        if (header.tooManyFields) return RefuseFor(Limited(ReasonCode::HeaderTooManyColumns, 1, HeaderFieldsLimit));
        const HeaderVerdict verdict = JudgeHeader(header, columnGiven);
        if (verdict.row) return ReadAs(verdict.row, separator);
        if (!verdict.passwordColumns.empty()) {
            Reason reason(ReasonCode::SeveralPasswordColumns, 1);
            for (std::size_t index : verdict.passwordColumns) reason.AddColumn(header.fields.known[index]);
            return RefuseFor(reason);
        }
    }
    if (NamesAnyColumn(headers)) {
        const HeaderLine& shown = ShownReading(headers);
        Reason reason = HeaderReason(columnGiven ? ReasonCode::NoGivenColumn : ReasonCode::NoPasswordColumn, 1,
                                     shown.fields, shown.separator);
        // A record of an export without a header may name a column by chance (a folder "Email").
        if (!columnGiven) AddHeaderlessFormats(reason);
        return RefuseFor(reason);
    }
    if (columnGiven) return RefuseFor(Reason(ReasonCode::NoHeaderForColumn, 1));
    return ChooseWithoutHeader(input, headers);
}

// Holds the first line of the text whole, or up to past HeaderBytesLimit;
// false when reading failed.
bool HoldFirstLine(ExportInput& input, std::string_view& line) {
    bool whole = false;
    line = FirstLine(input.Held(), input.Ended(), whole);
    while (!whole && line.size() <= HeaderBytesLimit) {
        if (!input.Hold() && input.Failed()) return false;
        line = FirstLine(input.Held(), input.Ended(), whole);
    }
    return true;
}

// JSON that detection finds to be the member of a zipped export, which is
// read only there or with --format: refused, naming the zip row whose
// member it is.
ExportChoice RefuseZippedOnly(const ExportFormatInfo& json) {
    Reason reason(ReasonCode::JsonZipMember, 0);
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != ExportKind::Zip || row.zip.reads != json.format) continue;
        reason.format = row.format;
        reason.column = row.zip.member;
        break;
    }
    return RefuseFor(reason);
}

// JSON, no format forced: its top-level keys are read in turn, held as the
// rest of the input is, until one leaves a single row of JSON of those that
// hold every key read so far that some row holds (the rows' marks): that
// row reads it, unless it is read only in its zip. A document that ends its
// keys without, or breaks the rules of JSON before, or holds none in its
// first JsonBytesLooked bytes, is refused; so it is the same however the
// input comes.
ExportChoice DetectJson(ExportInput& input) {
    std::vector<const ExportFormatInfo*> rows;
    for (const ExportFormatInfo& row : ExportFormats())
        if (row.kind == ExportKind::Json) rows.push_back(&row);
    const auto marks = [](const ExportFormatInfo& row, std::string_view key) {
        for (const char* mark : row.json.marks)
            if (mark && key == mark) return true;
        return false;
    };
    JsonTopKeys keys;
    std::size_t offset = input.Held().substr(0, 3) == ByteOrderMark ? 3 : 0;
    for (;;) {
        const std::string_view held = input.Held();
        JsonTopKeys::Found found = keys.Read(held.substr(0, JsonBytesLooked), offset);
        if (found == JsonTopKeys::Found::More) {
            if (offset >= JsonBytesLooked) return RefuseFor(Reason(ReasonCode::JsonUnknown, 0));
            if (input.Hold()) continue;
            if (input.Failed()) return ReadingFailed();
            found = keys.Finish();
        }
        if (found == JsonTopKeys::Found::Key) {
            std::vector<const ExportFormatInfo*> marked;
            for (const ExportFormatInfo* row : rows)
                if (marks(*row, keys.Key())) marked.push_back(row);
            if (marked.empty()) continue;
            rows = marked;
            if (rows.size() == 1) return rows[0]->json.zippedOnly ? RefuseZippedOnly(*rows[0]) : ReadAs(rows[0]);
            continue;
        }
        if (found == JsonTopKeys::Found::Fault) return RefuseFor(Reason(ReasonCode::JsonInvalid, keys.Line()));
        return RefuseFor(Reason(ReasonCode::JsonUnknown, 0));
    }
}

// Holds the start of the input until it tells what it is: a signature of
// what no reader reads, JSON or XML, or text.
ExportChoice ChooseFormat(ExportInput& input, const ExportFormatInfo* forced, const HeaderNaming& naming) {
    InputStart start;
    while ((start = StartOf(input.Held(), input.Ended())) == InputStart::Unknown)
        if (!input.Hold() && input.Failed()) return ReadingFailed();
    const bool forcedLines = forced && forced->kind == ExportKind::Lines;
    if (start == InputStart::KeePassDatabase) return RefuseFor(Reason(ReasonCode::KeePassDatabase, 0));
    if (start == InputStart::Zip) return ChooseZip(forced);
    if (start == InputStart::Encrypted) {
        bool more = false;
        Reason reason(ReasonCode::EncryptedExport, 0);
        reason.format = EncryptedExportRow(input.Held(), input.Ended(), more)->format;
        return RefuseFor(reason);
    }
    if (start == InputStart::Binary && !forcedLines) return RefuseFor(Reason(ReasonCode::BinaryData, 0));
    if (forcedLines) return ReadAs(forced);
    if (start == InputStart::Json) return forced ? ChooseBySyntax(ExportKind::Json, forced) : DetectJson(input);
    if (start == InputStart::Xml) return ChooseBySyntax(ExportKind::Xml, forced);
    if (forced && forced->kind != ExportKind::Csv) {
        Reason reason(ReasonCode::TextNotThatFormat, 0);
        reason.format = forced->format;
        return RefuseFor(reason);
    }
    std::string_view line;
    if (!HoldFirstLine(input, line)) return ReadingFailed();
    if (line.empty() && input.Ended()) return {};  // nothing at all: no entries
    return forced ? ChooseForcedCsv(*forced, line, naming) : DetectCsv(input, line, naming);
}

}  // namespace

ExportReader::ExportReader(ExportFormat format, std::string_view column, ExportSink& sink)
    : format_(format), forced_(format), column_(column), sink_(std::make_unique<ExportSinkGuard>(sink)) {}

ExportReader::~ExportReader() = default;

ExportReader::Outcome ExportReader::Read(InputSource& source, std::string& error) {
    ExportInput input(source);
    const std::string lowerColumn = LowerAscii(column_);
    const ExportChoice choice = ChooseFormat(input, ExportFormatRow(forced_), {lowerColumn, encoding_});
    if (choice.zip) return ReadZip(input, source, error);
    Follow(choice);
    if (reader_ && !sink_->HasRefused()) reader_->Read(input, *sink_);
    return Ended(input, error);
}

ExportReader::Outcome ExportReader::Ended(ExportInput& input, std::string& error) {
    if (input.Failed()) {
        error = input.Error();
        return Outcome::Failed;
    }
    if (!sink_->HasRefused() && !sink_->HandedOn()) {
        Reason reason(ReasonCode::NoEntries, 0);
        reason.number = sink_->NotLogins();
        sink_->Refused(reason);
    }
    return sink_->HasRefused() ? Outcome::Refused : Outcome::Read;
}

// Starts the reader the choice names, or refuses the input.
void ExportReader::Follow(const ExportChoice& choice) {
    if (choice.refused) {
        sink_->Refused(choice.refusal);
    } else if (choice.row) {
        Start(*choice.row, choice.separator);
    }
}

// The member of the zip rows (of the manager forced) that the zip holds
// first, read by its row as that row forced.
ExportReader::Outcome ExportReader::ReadZip(ExportInput& input, InputSource& source, std::string& error) {
    std::vector<const ExportFormatInfo*> rows;
    std::vector<std::string> names;
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (!ZipRowOf(row, ExportFormatRow(forced_))) continue;
        rows.push_back(&row);
        names.emplace_back(row.zip.member);
    }
    ZipOutcome opened;
    std::unique_ptr<ZipBytes> archive;
    if (InputAtOffsets* offsets = source.AtOffsets())
        archive = ZipAt(*offsets);
    else
        archive = HoldZip(input.Held(), source, opened);
    const std::unique_ptr<ZipMember> member = archive ? ZipMember::Open(std::move(archive), names, opened) : nullptr;
    if (!member) {
        if (opened.problem == ZipProblem::SourceFailed) {
            error = opened.error;
            return Outcome::Failed;
        }
        sink_->Refused(ZipRefusal(opened, rows));
        return Outcome::Refused;
    }
    const ExportFormatInfo& zipRow = **std::find_if(
        rows.begin(), rows.end(), [&member](const ExportFormatInfo* row) { return member->Name() == row->zip.member; });

    ExportInput content(*member);
    const std::string lowerColumn = LowerAscii(column_);
    ExportChoice choice = ChooseFormat(content, ExportFormatRow(zipRow.zip.reads), {lowerColumn, encoding_});
    if (choice.zip) choice = RefuseFor(Reason(ReasonCode::BinaryData, 0));  // a zip in the zip
    Follow(choice);
    format_ = zipRow.format;
    if (reader_ && !sink_->HasRefused()) reader_->Read(content, *sink_);
    if (content.Failed() && member->Outcome().problem == ZipProblem::Damaged) {
        sink_->Refused(Reason(ReasonCode::ZipDamaged, 0));
        return Outcome::Refused;
    }
    return Ended(content, error);
}

void ExportReader::Start(const ExportFormatInfo& row, char separator) {
    format_ = row.format;
    if (!column_.empty() && row.kind != ExportKind::Csv) {
        Reason reason(ReasonCode::ColumnOnlyForCsv, 0);
        reason.format = row.format;
        sink_->Refused(reason);
        return;
    }
    switch (row.kind) {
        case ExportKind::Json: reader_ = std::make_unique<JsonExportReader>(row.json, *sink_); break;
        case ExportKind::Zip: break;  // chosen apart: its member's row is started
        case ExportKind::Lines: reader_ = std::make_unique<LinesReader>(*sink_); break;
        case ExportKind::Csv:
            reader_ = std::make_unique<CsvExportReader>(row, column_, separator, encoding_, *sink_);
            break;
        case ExportKind::Xml: reader_ = std::make_unique<XmlExportReader>(*sink_); break;
    }
}
