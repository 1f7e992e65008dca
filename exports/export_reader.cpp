#include "exports/export_reader.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/secret_memory.h"
#include "exports/csv/csv_reader.h"
#include "exports/json/bitwarden_json.h"
#include "exports/line_reader.h"
#include "exports/xml/keepass_xml.h"
#include "i18n/catalogue.h"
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
    void Malformed(std::uint64_t line, std::string_view reason) override {
        if (refused_) return;
        handedOn_ = true;
        sink_.Malformed(line, reason);
    }
    void Refused(std::uint64_t line, std::string_view reason) override {
        if (refused_) return;
        refused_ = true;
        sink_.Refused(line, reason);
    }

private:
    ExportSink& sink_;
    bool refused_ = false;
    bool handedOn_ = false;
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
    bool Utf16() const {
        const Utf16Detection detected = filter_.Detected();
        return detected == Utf16Detection::LittleEndian || detected == Utf16Detection::BigEndian;
    }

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

// The index of the first of the lowercase names that equals the column name, or npos.
std::size_t FindColumn(const std::vector<std::string>& lowerNames, std::string_view lowerColumn) {
    for (std::size_t i = 0; i < lowerNames.size(); ++i)
        if (lowerNames[i] == lowerColumn) return i;
    return npos;
}

const ExportFormatInfo* DetectCsvFormat(const std::vector<std::string>& lowerNames) {
    for (const ExportFormatInfo& row : ExportFormats()) {
        if (row.kind != ExportKind::Csv || !row.csv.marks[0]) continue;
        bool all = true;
        for (const char* mark : row.csv.marks)
            if (mark && FindColumn(lowerNames, mark) == npos) all = false;
        if (all) return &row;
    }
    return nullptr;
}

void LineName(std::string& name, std::uint64_t line) { name = FormatText(_("line %s"), {std::to_string(line)}); }

// The columns of a header whose names are those of a password column.
std::vector<std::size_t> PasswordNamedColumns(const std::vector<std::string>& lowerNames) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < lowerNames.size(); ++i)
        for (const char* name : PasswordColumnNames())
            if (lowerNames[i] == name) found.push_back(i);
    return found;
}

// The first of the names that is a column of the header, or npos.
std::size_t FindFirstColumn(const std::vector<std::string>& lowerNames, ColumnNames names) {
    for (const char* name : names)
        if (const std::size_t index = FindColumn(lowerNames, name); index != npos) return index;
    return npos;
}

// "name, login, secret, …": the first columns of a header, for a refusal.
std::string ColumnList(const std::vector<std::string>& names) {
    constexpr std::size_t Shown = 6;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < Shown; ++i) {
        if (i > 0) list += ", ";
        std::string name = names[i];
        CutToLimit(name, 40);
        list += name;
    }
    if (names.size() > Shown) list += std::string(", ") + CutMark;
    return list;
}

// "password, pass, …": the names of a password column.
std::string PasswordNameList() {
    std::string list;
    for (const char* name : PasswordColumnNames()) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// "separated by ';'", for a refusal that shows columns.
std::string SeparatorText(char separator) {
    return separator == '\t' ? _("separated by TAB") : FormatText(_("separated by '%s'"), {std::string(1, separator)});
}

// A header's first line read with one separator.
struct HeaderLine {
    char separator = ',';
    std::vector<std::string> names, lowerNames;
    std::string malformed;  // the reason, when the line is no CSV record
    bool tooManyFields = false;
};

// Reads one line, and only its first record, with the bounds of a header.
HeaderLine ReadHeaderLine(std::string_view line, char separator) {
    class Probe final : public CsvRecordSink {
    public:
        explicit Probe(HeaderLine& header) : header_(header) {}
        int records = 0;
        void Record(const CsvRecord& record) override {
            if (++records > 1) return;
            for (std::size_t i = 0; i < record.FieldCount(); ++i) header_.names.emplace_back(record.Field(i));
        }
        void Malformed(std::uint64_t, std::string_view reason) override {
            ++records;
            if (header_.malformed.empty()) header_.malformed = reason;
        }

    private:
        HeaderLine& header_;
    };
    HeaderLine header;
    header.separator = separator;
    Probe probe(header);
    CsvReader reader(probe, CsvQuoting::Doubled, separator);
    reader.SetRecordBounds(HeaderBytesLimit, HeaderFieldsLimit);
    reader.Feed(line.data(), line.size());
    header.tooManyFields = reader.RecordOverflow() == CsvReader::Overflow::Fields;
    reader.Finish();
    if (header.malformed.empty() && probe.records != 1) header.malformed = _("more than one record");
    for (const std::string& name : header.names) header.lowerNames.push_back(LowerAscii(name));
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
        if (length_ != 0) {
            const std::uint64_t number = lines_.LineNumber();
            LineName(name_, number);
            sink_.Entry(ExportEntry{name_, {}, line_, length_, {}, number, false});
        }
        WipeFilled(line_);
        length_ = 0;
    }

    ExportSink& sink_;
    LineReader lines_;
    SecretString line_;  // a password's first bytes
    std::uint64_t length_ = 0;
    std::string name_;
};

// FNV-1a, 64 bits, over the kept fields each preceded by its length, so
// that no two different triples run together into the same bytes, and the
// password's whole length.
std::uint64_t HashFields(std::string_view a, std::string_view b, std::string_view c, std::uint64_t cLength) {
    std::uint64_t hash = 14695981039346656037u;
    const auto add = [&hash](const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash ^= static_cast<unsigned char>(bytes[i]);
            hash *= 1099511628211u;
        }
    };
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
bool DecodeLastPassEntities(std::string_view text, SecretString& decoded) {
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
          columnAsGiven_(column),
          separator_(separator),
          encoding_(encoding),
          sink_(sink),
          csv_(*this, CsvQuoting::Doubled, separator),
          decoded_(MakeSecretString()) {
        csv_.SetRecordBounds(HeaderBytesLimit, HeaderFieldsLimit);
    }

private:
    // Bytes kept of a name or username beyond KeptNameBytes: a UTF-8
    // character's worth, so that a cut text is known to be longer.
    static constexpr std::size_t NameSlack = 4;
    static constexpr std::size_t NameBytes = KeptNameBytes + NameSlack;
    // Enpass's field labels are short words: longer ones are none of those read.
    static constexpr std::size_t LabelBytes = 16;

    void Feed(const char* bytes, std::size_t count) override {
        csv_.Feed(bytes, count);
        // A header past its bounds is refused as soon as that is seen.
        if (!headerRead_ && csv_.RecordOverflow() != CsvReader::Overflow::None) RefuseLongHeader();
    }
    void Finish() override {
        csv_.Finish();
        if (!headerRead_) sink_.Refused(0, _("no header: the input holds no CSV record"));
    }

    void RefuseLongHeader() {
        headerRead_ = true;  // nothing more is read
        sink_.Refused(csv_.RecordLine(), csv_.RecordOverflow() == CsvReader::Overflow::Fields
                                             ? _("the header has more than 10000 columns")
                                             : _("the header is longer than 1 MiB"));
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

    void Malformed(std::uint64_t line, std::string_view reason) override {
        if (headerRead_) {
            pairs_ = Pairs();
            sink_.Malformed(line, reason);
            return;
        }
        if (csv_.RecordOverflow() != CsvReader::Overflow::None) return RefuseLongHeader();
        headerRead_ = true;  // nothing more is read
        sink_.Refused(line, FormatText(_("the header is not a CSV record: %s"), {reason}));
    }

    // The header names the columns read; a header that lacks them is refused
    // with what it has.
    void ReadHeader(const CsvRecord& record) {
        if (csv_.RecordOverflow() != CsvReader::Overflow::None) return RefuseLongHeader();
        headerRead_ = true;
        std::vector<std::string> names, lowerNames;
        for (std::size_t i = 0; i < record.FieldCount(); ++i) {
            names.emplace_back(record.Field(i));
            lowerNames.push_back(LowerAscii(names.back()));
        }
        if (!FindPasswordColumn(record.Line(), names, lowerNames)) return;

        if (format_.csv.shape == CsvShape::Pairs) {
            csv_.SetFieldByField();
            return;
        }
        if (format_.format == ExportFormat::PasswordColumn) {
            titles_[0] = FindFirstColumn(lowerNames, TitleColumnNames());
            usernames_[0] = FindFirstColumn(lowerNames, UsernameColumnNames());
        } else {
            for (const char* group : format_.csv.groups)
                if (group && group_ == npos) group_ = FindColumn(lowerNames, group);
            for (std::size_t i = 0; i < 2; ++i) {
                if (format_.csv.titles[i]) titles_[i] = FindColumn(lowerNames, format_.csv.titles[i]);
                if (format_.csv.usernames[i]) usernames_[i] = FindColumn(lowerNames, format_.csv.usernames[i]);
            }
        }
        if (format_.format == ExportFormat::Bitwarden) type_ = FindColumn(lowerNames, "type");

        std::vector<std::size_t> limits(names.size(), 0);
        const auto keep = [&limits](std::size_t index, std::size_t bytes) {
            if (index != npos && limits[index] < bytes) limits[index] = bytes;
        };
        // LastPass writes & as &amp;: a Qelvo password is whole in 5 times as many bytes.
        keep(password_, format_.format == ExportFormat::LastPass ? 5 * KeptPasswordBytes : KeptPasswordBytes);
        for (std::size_t index : {group_, titles_[0], titles_[1], usernames_[0], usernames_[1]}) keep(index, NameBytes);
        keep(type_, LabelBytes);
        csv_.SetColumns(names.size(), limits,
                        format_.csv.shape == CsvShape::OpenEnd ? CsvWidth::OpenEnd : CsvWidth::Exact);
        csv_.SetQuoting(format_.csv.quoting);
    }

    // Sets password_, or refuses the header with what it lacks and what it has.
    bool FindPasswordColumn(std::uint64_t line, const std::vector<std::string>& names,
                            const std::vector<std::string>& lowerNames) {
        const std::string has =
            FormatText(_("its columns, %s, are (%s)"), {SeparatorText(separator_), ColumnList(names)});
        if (format_.csv.shape == CsvShape::Pairs) {
            if (!column_.empty()) {
                sink_.Refused(line, FormatText(_("a column name does not apply to %s, whose records are labels and "
                                                 "values"),
                                               {_(format_.title)}));
                return false;
            }
            if (FindColumn(lowerNames, format_.csv.password) != npos) return true;
            sink_.Refused(line, FormatText(_("the header is not that of a %s export: %s"), {_(format_.title), has}));
            return false;
        }
        if (format_.format == ExportFormat::PasswordColumn && column_.empty()) {
            const std::vector<std::size_t> found = PasswordNamedColumns(lowerNames);
            if (found.size() == 1) {
                password_ = found[0];
                return true;
            }
            if (found.empty()) {
                sink_.Refused(line, FormatText(_("the header has no password column (one named %s); %s"),
                                               {PasswordNameList(), has}));
            } else {
                std::vector<std::string> shown;
                for (std::size_t index : found) shown.push_back(names[index]);
                sink_.Refused(line, FormatText(_("the header has more than one password column (%s): give the one to "
                                                 "read with --column NAME"),
                                               {ColumnList(shown)}));
            }
            return false;
        }
        const std::string passwordName =
            column_.empty() ? std::string(format_.csv.password ? format_.csv.password : "") : column_;
        if (passwordName.empty()) {
            sink_.Refused(line, _("no column given: name the column that holds the passwords"));
            return false;
        }
        password_ = FindColumn(lowerNames, passwordName);
        if (password_ != npos) return true;
        const std::string shown = column_.empty() ? passwordName : columnAsGiven_;
        if (format_.format != ExportFormat::Column && column_.empty()) {
            sink_.Refused(line, FormatText(_("the header has no column \"%s\", which holds the passwords in a %s "
                                             "export; %s"),
                                           {shown, _(format_.title), has}));
        } else {
            sink_.Refused(line, FormatText(_("the header has no column \"%s\"; %s"), {shown, has}));
        }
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

    void ReadEntry(const CsvRecord& record) {
        if (password_ == npos) return;  // the header was refused
        const std::string_view password = record.Field(password_);
        const std::uint64_t passwordLength = record.FieldLength(password_);
        if (passwordLength == 0) return;
        if (type_ != npos && !EqualsIgnoringCase(record.Field(type_), "login")) return;
        const std::string_view group = FieldAt(record, group_);
        const std::string_view title = FirstOf(record, titles_);
        const std::string_view username = FirstOf(record, usernames_);

        if (format_.format == ExportFormat::Chrome &&
            !seen_.insert(HashFields(title, username, password, passwordLength)).second)
            return;

        std::string_view alternative;
        if (format_.format == ExportFormat::LastPass && password.size() == passwordLength &&
            DecodeLastPassEntities(password, decoded_) && decoded_.size() <= KeptPasswordBytes)
            alternative = decoded_;

        Hand(record.Line(), group, title, username, password, passwordLength, alternative);
    }

    // The entry, named "group/title", or "title", or "line N"; names and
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
            LineName(name_, line);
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
    const std::string columnAsGiven_;
    const char separator_;
    const NameEncoding encoding_;
    ExportSink& sink_;
    CsvReader csv_;
    bool headerRead_ = false;
    std::size_t password_ = npos, group_ = npos, type_ = npos;
    std::size_t titles_[2] = {npos, npos}, usernames_[2] = {npos, npos};
    std::string name_, title_text_, username_text_;
    SecretString decoded_;  // a LastPass password with its entities decoded
    std::unordered_set<std::uint64_t> seen_;
    Pairs pairs_;
};

// Bitwarden's JSON export, read as it is pulled (bitwarden_json.h).
class JsonExportReader final : public ExportFormatReader, private PieceSource {
public:
    explicit JsonExportReader(ExportSink& sink) : sink_(sink) {}

private:
    void Read(ExportInput& input, const ExportSinkGuard&) override {
        input_ = &input;
        ReadBitwardenJson(*this, sink_);
    }
    long Next(const char*& piece) override { return input_->Next(piece); }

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

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// What the start of an input plainly is, before any reader looks at it.
enum class InputStart {
    Unknown,  // more of the input is needed
    Text,
    Json,
    Xml,
    KeePassDatabase,
    Zip,
    Binary,
};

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

// What a header read with one separator tells, with the column given (lowercase, or empty).
struct HeaderVerdict {
    ExportFormat format = ExportFormat::Detect;  // Detect: none
    std::vector<std::string> passwordColumns;    // of a header with more than one, as written
};

HeaderVerdict JudgeHeader(const HeaderLine& header, const std::string& column) {
    HeaderVerdict verdict;
    if (!header.malformed.empty() || header.tooManyFields) return verdict;
    if (const ExportFormatInfo* detected = DetectCsvFormat(header.lowerNames)) {
        verdict.format = detected->format;
    } else if (!column.empty()) {
        if (FindColumn(header.lowerNames, column) != npos) verdict.format = ExportFormat::Column;
    } else {
        const std::vector<std::size_t> found = PasswordNamedColumns(header.lowerNames);
        if (found.size() == 1) verdict.format = ExportFormat::PasswordColumn;
        for (std::size_t index : found)
            if (found.size() > 1) verdict.passwordColumns.push_back(header.names[index]);
    }
    return verdict;
}

// Whether a forced format reads the header: it holds the column of passwords.
bool FitsHeader(const ExportFormatInfo& row, const HeaderLine& header, const std::string& column) {
    if (!header.malformed.empty() || header.tooManyFields) return false;
    if (!column.empty()) return FindColumn(header.lowerNames, column) != npos;
    if (row.format == ExportFormat::PasswordColumn) return PasswordNamedColumns(header.lowerNames).size() == 1;
    return row.csv.password && FindColumn(header.lowerNames, row.csv.password) != npos;
}

}  // namespace

ExportReader::ExportReader(ExportFormat format, std::string_view column, ExportSink& sink)
    : format_(format), forced_(format), column_(column), sink_(std::make_unique<ExportSinkGuard>(sink)) {}

ExportReader::~ExportReader() = default;

ExportReader::Outcome ExportReader::Read(InputSource& source, std::string& error) {
    ExportInput input(source);
    if (Choose(input) && reader_ && !sink_->HasRefused()) reader_->Read(input, *sink_);
    if (input.Failed()) {
        error = input.Error();
        return Outcome::Failed;
    }
    if (!sink_->HasRefused() && !sink_->HandedOn()) sink_->Refused(0, _("no entries"));
    return sink_->HasRefused() ? Outcome::Refused : Outcome::Read;
}

// Holds the start of the input until it tells what it is, then starts the
// reader of its format, or refuses it; false when reading failed.
bool ExportReader::Choose(ExportInput& input) {
    InputStart start;
    while ((start = StartOf(input.Held(), input.Ended())) == InputStart::Unknown)
        if (!input.Hold() && input.Failed()) return false;

    switch (start) {
        case InputStart::KeePassDatabase:
            sink_->Refused(0, _("a KeePass database, not an export: export it first, for example "
                                "keepassxc-cli export --format csv DB | qelvo-cli --audit"));
            return true;
        case InputStart::Zip:
            sink_->Refused(0, _("a ZIP archive (an Excel workbook or a 1Password .1pux file, for example), not an "
                                "export this program reads: export or save it as CSV"));
            return true;
        case InputStart::Binary:
            if (forced_ == ExportFormat::Lines) break;
            sink_->Refused(0, _("binary data, not a password manager's export"));
            return true;
        default: break;
    }

    const ExportFormatInfo* forcedRow = ExportFormatRow(forced_);
    if (forced_ == ExportFormat::Lines) {
        Start(ExportFormat::Lines);
        return true;
    }
    if (start == InputStart::Json || start == InputStart::Xml) {
        const ExportKind kind = start == InputStart::Json ? ExportKind::Json : ExportKind::Xml;
        const ExportFormat format = kind == ExportKind::Json ? ExportFormat::BitwardenJson : ExportFormat::KeePassXml;
        if (forcedRow && forcedRow->kind != kind && !(forced_ == ExportFormat::Bitwarden && kind == ExportKind::Json)) {
            const std::string what = kind == ExportKind::Json ? _("JSON") : _("XML");
            sink_->Refused(0, FormatText(_("this is %s, not a %s export: leave out --format, or give the format of "
                                           "the file"),
                                         {what, _(forcedRow->title)}));
            return true;
        }
        Start(format);
        return true;
    }
    if (forcedRow && forcedRow->kind != ExportKind::Csv) {
        sink_->Refused(0, FormatText(_("this is not a %s export: its first line is text"), {_(forcedRow->title)}));
        return true;
    }

    // Text: a CSV export told by its header, or one password a line.
    bool whole = false;
    std::string_view line = FirstLine(input.Held(), input.Ended(), whole);
    while (!whole && line.size() <= HeaderBytesLimit) {
        if (!input.Hold() && input.Failed()) return false;
        line = FirstLine(input.Held(), input.Ended(), whole);
    }
    if (line.empty() && input.Ended()) return true;  // nothing at all: no entries
    const std::string column = LowerAscii(column_);
    if (forcedRow) {
        // The first separator whose reading of the header holds the column
        // of passwords; else the header is refused for what it is.
        if (line.size() > HeaderBytesLimit) {
            Start(forced_);  // the reader refuses the header as too long
            return true;
        }
        std::vector<HeaderLine> headers;
        for (char separator : Separators) {
            headers.push_back(ReadHeaderLine(line, separator));
            if (FitsHeader(*forcedRow, headers.back(), column)) {
                Start(forced_, separator);
                return true;
            }
        }
        for (const HeaderLine& header : headers) {
            const HeaderVerdict verdict = JudgeHeader(header, column);
            const ExportFormatInfo* other = ExportFormatRow(verdict.format);
            if (!other || !other->csv.marks[0] || other->format == forced_) continue;  // no manager's header
            sink_->Refused(1, FormatText(_("this is the header of a %s export, not of a %s one: leave out --format, "
                                           "or give --format %s"),
                                         {_(other->title), _(forcedRow->title), other->name}));
            return true;
        }
        Start(forced_);  // the reader refuses the header, showing its columns
        return true;
    }

    if (!HoldsSeparator(line.substr(0, HeaderBytesLimit))) {
        if (!column_.empty()) {
            sink_->Refused(1, FormatText(_("the first line is no CSV header, so it has no column \"%s\""), {column_}));
            return true;
        }
        Start(ExportFormat::Lines);
        return true;
    }
    if (line.size() > HeaderBytesLimit) {
        sink_->Refused(1, _("the first line is too long for a CSV header (over 1 MiB); read the file one password a "
                            "line with --format lines"));
        return true;
    }

    // The first separator whose reading of the header names a format.
    std::vector<HeaderLine> headers;
    for (char separator : Separators) {
        headers.push_back(ReadHeaderLine(line, separator));
        const HeaderLine& header = headers.back();
        if (header.tooManyFields) {
            sink_->Refused(1, _("the header has more than 10000 columns"));
            return true;
        }
        const HeaderVerdict verdict = JudgeHeader(header, column);
        if (verdict.format != ExportFormat::Detect) {
            Start(verdict.format, separator);
            return true;
        }
        if (!verdict.passwordColumns.empty()) {
            sink_->Refused(1, FormatText(_("the header has more than one password column (%s): give the one to read "
                                           "with --column NAME"),
                                         {ColumnList(verdict.passwordColumns)}));
            return true;
        }
    }
    if (!column_.empty()) {
        Start(ExportFormat::Column);  // the reader refuses the header, showing its columns
        return true;
    }
    if (!headers[0].malformed.empty()) {
        sink_->Refused(1, FormatText(_("the first line is not a CSV header (%s); read the file one password a line "
                                       "with --format lines"),
                                     {headers[0].malformed}));
        return true;
    }
    // Shown as read with the separator that gives the most columns.
    const HeaderLine* widest = &headers[0];
    for (const HeaderLine& header : headers)
        if (header.malformed.empty() && header.names.size() > widest->names.size()) widest = &header;
    sink_->Refused(1, FormatText(_("a CSV export whose columns (%s) name no password column; give it with "
                                   "--column NAME, or read the file one password a line with --format lines"),
                                 {ColumnList(widest->names)}));
    return true;
}

void ExportReader::Start(ExportFormat format, char separator) {
    format_ = format;
    const ExportFormatInfo& row = *ExportFormatRow(format);
    if (!column_.empty() && row.kind != ExportKind::Csv) {
        sink_->Refused(0, FormatText(_("a column name applies to CSV files only, and this is %s"), {_(row.title)}));
        return;
    }
    switch (row.kind) {
        case ExportKind::Json: reader_ = std::make_unique<JsonExportReader>(*sink_); break;
        case ExportKind::Lines: reader_ = std::make_unique<LinesReader>(*sink_); break;
        case ExportKind::Csv:
            reader_ = std::make_unique<CsvExportReader>(row, column_, separator, encoding_, *sink_);
            break;
        case ExportKind::Xml: reader_ = std::make_unique<XmlExportReader>(*sink_); break;
    }
}
