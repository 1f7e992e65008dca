#include "export_reader.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "bitwarden_json.h"
#include "catalogue.h"
#include "csv_reader.h"
#include "line_reader.h"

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

// The input as the readers see it: the bytes held while the format is
// chosen, then the rest of the source, piece by piece.
class ExportInput {
public:
    explicit ExportInput(InputSource& source) : source_(source), buffer_(BufferSize) {}

    // Holds more of the source, to choose the format from; false at the
    // end of the input or when reading failed.
    bool Hold() {
        if (ended_ || failed_) return false;
        const long count = source_.Read(buffer_.data(), buffer_.size(), error_);
        if (count < 0) {
            failed_ = true;
        } else if (count == 0) {
            ended_ = true;
        } else {
            held_.append(buffer_.data(), static_cast<std::size_t>(count));
        }
        return count > 0;
    }
    std::string_view Held() const { return held_; }
    bool Ended() const { return ended_; }

    // The next piece: the held bytes first, then what the source gives. The
    // count, 0 at the end of the input, -1 when reading failed.
    long Next(const char*& piece) {
        if (!held_.empty()) {
            given_.swap(held_);
            held_.clear();
            piece = given_.data();
            return static_cast<long>(given_.size());
        }
        std::string().swap(given_);
        if (failed_) return -1;
        if (ended_) return 0;
        const long count = source_.Read(buffer_.data(), buffer_.size(), error_);
        if (count < 0) failed_ = true;
        if (count == 0) ended_ = true;
        piece = buffer_.data();
        return count;
    }

    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

private:
    static constexpr std::size_t BufferSize = 1 << 16;

    InputSource& source_;
    std::vector<char> buffer_;
    std::string held_, given_;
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

// Collects the fields of the first record of one line, as written.
class HeaderProbe final : public CsvRecordSink {
public:
    std::vector<std::string> names;
    int records = 0;
    std::string malformed;  // the reason, when the line is no CSV record

    void Record(const CsvRecord& record) override {
        if (++records > 1) return;
        for (std::size_t i = 0; i < record.FieldCount(); ++i) names.emplace_back(record.Field(i));
    }
    void Malformed(std::uint64_t, std::string_view reason) override {
        if (malformed.empty()) malformed = reason;
    }
};

void LineName(std::string& name, std::uint64_t line) { name = FormatText(_("line %s"), {std::to_string(line)}); }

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
    explicit LinesReader(ExportSink& sink) : sink_(sink) {}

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
        line_.clear();
        length_ = 0;
    }

    ExportSink& sink_;
    LineReader lines_;
    std::string line_;
    std::uint64_t length_ = 0;
    std::string name_;
};

// FNV-1a, 64 bits, over the fields each preceded by its length, so that no
// two different triples run together into the same bytes.
std::uint64_t HashFields(std::string_view a, std::string_view b, std::string_view c) {
    std::uint64_t hash = 14695981039346656037u;
    const auto add = [&hash](const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash ^= static_cast<unsigned char>(bytes[i]);
            hash *= 1099511628211u;
        }
    };
    for (std::string_view field : {a, b, c}) {
        const std::uint64_t length = field.size();
        char lengthBytes[8];
        for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<char>(length >> (8 * i));
        add(lengthBytes, sizeof lengthBytes);
        add(field.data(), field.size());
    }
    return hash;
}

// LastPass's browser export writes &amp;, &lt; and &gt; for &, < and >.
// Decodes those three in one pass (so "&amp;lt;" gives "&lt;"); false when
// the text holds none of them.
bool DecodeLastPassEntities(std::string_view text, std::string& decoded) {
    decoded.clear();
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
class CsvExportReader final : public PushFormatReader, private CsvRecordSink {
public:
    CsvExportReader(const ExportFormatInfo& format, std::string_view column, ExportSink& sink)
        : format_(format), column_(LowerAscii(column)), columnAsGiven_(column), sink_(sink), csv_(*this) {}

private:
    void Feed(const char* bytes, std::size_t count) override { csv_.Feed(bytes, count); }
    void Finish() override {
        csv_.Finish();
        if (!headerRead_) sink_.Refused(0, _("no header: the input holds no CSV record"));
    }

    void Record(const CsvRecord& record) override {
        if (!headerRead_) {
            ReadHeader(record);
        } else {
            ReadEntry(record);
        }
    }

    void Malformed(std::uint64_t line, std::string_view reason) override {
        if (headerRead_) {
            sink_.Malformed(line, reason);
            return;
        }
        headerRead_ = true;  // nothing more is read
        sink_.Refused(line, FormatText(_("the header is not a CSV record: %s"), {reason}));
    }

    void ReadHeader(const CsvRecord& record) {
        headerRead_ = true;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < record.FieldCount(); ++i) names.push_back(LowerAscii(record.Field(i)));

        const std::string passwordName =
            column_.empty() ? std::string(format_.csv.password ? format_.csv.password : "") : column_;
        if (passwordName.empty()) {
            sink_.Refused(record.Line(), _("no column given: name the column that holds the passwords"));
            return;
        }
        password_ = FindColumn(names, passwordName);
        if (password_ == npos) {
            const std::string shown = column_.empty() ? passwordName : columnAsGiven_;
            if (format_.format != ExportFormat::Column && column_.empty()) {
                sink_.Refused(record.Line(), FormatText(_("the header has no column \"%s\", which holds the passwords "
                                                          "in a %s export"),
                                                        {shown, _(format_.title)}));
            } else {
                sink_.Refused(record.Line(), FormatText(_("the header has no column \"%s\""), {shown}));
            }
            return;
        }
        for (const char* group : format_.csv.groups) {
            if (group && group_ == npos) group_ = FindColumn(names, group);
        }
        if (format_.csv.title) title_ = FindColumn(names, format_.csv.title);
        if (format_.csv.username) username_ = FindColumn(names, format_.csv.username);
        if (format_.format == ExportFormat::Bitwarden) type_ = FindColumn(names, "type");

        std::vector<bool> keep(names.size(), false);
        for (std::size_t index : {password_, group_, title_, username_, type_})
            if (index != npos) keep[index] = true;
        csv_.SetColumns(names.size(), keep);
        csv_.SetQuoting(format_.csv.quoting);
    }

    std::string_view FieldAt(const CsvRecord& record, std::size_t index) const {
        return index == npos ? std::string_view() : record.Field(index);
    }

    void ReadEntry(const CsvRecord& record) {
        if (password_ == npos) return;  // the header was refused
        const std::string_view password = record.Field(password_);
        if (password.empty()) return;
        if (type_ != npos && !EqualsIgnoringCase(record.Field(type_), "login")) return;
        const std::string_view group = FieldAt(record, group_);
        const std::string_view title = FieldAt(record, title_);
        const std::string_view username = FieldAt(record, username_);

        if (format_.format == ExportFormat::Chrome && !seen_.insert(HashFields(title, username, password)).second)
            return;

        if (!group.empty()) {
            name_.assign(group.data(), group.size());
            name_ += '/';
            name_.append(title.data(), title.size());
        } else if (!title.empty()) {
            name_.assign(title.data(), title.size());
        } else {
            LineName(name_, record.Line());
        }
        CutToLimit(name_, KeptNameBytes);
        username_text_.assign(username.data(), username.size());
        CutToLimit(username_text_, KeptNameBytes);

        std::string_view alternative;
        if (format_.format == ExportFormat::LastPass && DecodeLastPassEntities(password, decoded_))
            alternative = std::string_view(decoded_).substr(0, KeptPasswordBytes);

        sink_.Entry(MakeExportEntry(name_, username_text_, password, alternative, record.Line(), false));
    }

    const ExportFormatInfo& format_;
    const std::string column_;  // lowercase; empty for the format's own
    const std::string columnAsGiven_;
    ExportSink& sink_;
    CsvReader csv_;
    bool headerRead_ = false;
    std::size_t password_ = npos, group_ = npos, title_ = npos, username_ = npos, type_ = npos;
    std::string name_, username_text_;
    std::string decoded_;
    std::unordered_set<std::uint64_t> seen_;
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
    bool whole = false;
    const std::string_view line = FirstLine(held, ended, whole);
    if (!whole && line.size() < HeaderBytesLimit) return InputStart::Unknown;
    const std::string_view start = held.substr(0, static_cast<std::size_t>(line.data() - held.data()) + line.size());
    return start.find('\0') != std::string_view::npos ? InputStart::Binary : InputStart::Text;
}

bool HoldsSeparator(std::string_view line) { return line.find_first_of(",;\t") != std::string_view::npos; }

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
    if (forcedRow) {
        Start(forced_);
        return true;
    }

    // Text: one password a line, or a CSV export told by its header.
    bool whole = false;
    std::string_view line = FirstLine(input.Held(), input.Ended(), whole);
    while (!whole && line.size() <= HeaderBytesLimit) {
        if (!input.Hold() && input.Failed()) return false;
        line = FirstLine(input.Held(), input.Ended(), whole);
    }
    if (line.empty() && input.Ended()) return true;  // nothing at all: no entries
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

    HeaderProbe probe;
    CsvReader header(probe);
    header.Feed(line.data(), line.size());
    header.Finish();
    if (!probe.malformed.empty() || probe.records != 1) {
        sink_->Refused(1, FormatText(_("the first line is not a CSV header (%s); read the file one password a line "
                                       "with --format lines"),
                                     {probe.malformed.empty() ? _("more than one record") : probe.malformed}));
        return true;
    }
    if (probe.names.size() > HeaderFieldsLimit) {
        sink_->Refused(1, _("the header has more than 10000 columns"));
        return true;
    }
    std::vector<std::string> lowerNames;
    for (const std::string& name : probe.names) lowerNames.push_back(LowerAscii(name));
    if (const ExportFormatInfo* detected = DetectCsvFormat(lowerNames)) {
        Start(detected->format);
    } else if (!column_.empty()) {
        Start(ExportFormat::Column);
    } else {
        sink_->Refused(1, FormatText(_("a CSV export whose columns (%s) name no password column; give it with "
                                       "--column NAME, or read the file one password a line with --format lines"),
                                     {ColumnList(probe.names)}));
    }
    return true;
}

void ExportReader::Start(ExportFormat format) {
    format_ = format;
    const ExportFormatInfo& row = *ExportFormatRow(format);
    if (!column_.empty() && row.kind != ExportKind::Csv) {
        sink_->Refused(0, FormatText(_("a column name applies to CSV files only, and this is %s"), {_(row.title)}));
        return;
    }
    switch (row.kind) {
        case ExportKind::Json: reader_ = std::make_unique<JsonExportReader>(*sink_); break;
        case ExportKind::Lines: reader_ = std::make_unique<LinesReader>(*sink_); break;
        case ExportKind::Csv: reader_ = std::make_unique<CsvExportReader>(row, column_, *sink_); break;
        case ExportKind::Xml: sink_->Refused(0, _("KeePass XML is not read yet")); break;
    }
}
