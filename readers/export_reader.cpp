#include "export_reader.h"

#include <unordered_set>
#include <vector>

#include "bitwarden_json.h"
#include "csv_reader.h"
#include "keepass_xml.h"
#include "line_reader.h"

// The reader of the chosen format.
class ExportFormatReader {
public:
    virtual ~ExportFormatReader() = default;
    virtual void Feed(const char* bytes, std::size_t count) = 0;
    virtual void Finish() = 0;
};

// Passes everything on until the input is refused, and nothing after.
class ExportSinkGuard final : public ExportSink {
public:
    explicit ExportSinkGuard(ExportSink& sink) : sink_(sink) {}
    bool Refused() const { return refused_; }

    void Entry(const ExportEntry& entry) override {
        if (!refused_) sink_.Entry(entry);
    }
    void Malformed(std::uint64_t line, std::string_view reason) override {
        if (!refused_) sink_.Malformed(line, reason);
    }
    void Refused(std::string_view reason) override {
        if (refused_) return;
        refused_ = true;
        sink_.Refused(reason);
    }

private:
    ExportSink& sink_;
    bool refused_ = false;
};

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// The most of the input held to choose the format: a header is one short
// line, so a first line longer than this is no header.
constexpr std::size_t SniffLimit = 64 * 1024;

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

// Where a manager's CSV export keeps what is read, by lowercase column name.
struct CsvLayout {
    ExportFormat format;
    CsvQuoting quoting;
    const char* marks[7];  // every one is in the manager's header
    const char* password;
    const char* groups[2];  // the first of these in the header, if any, heads the entry's name
    const char* title;
    const char* username;
};

// In the order detection tries them: a header that holds another's marks
// and more (LastPass holds Chrome's, 1Password Apple's) comes first.
const CsvLayout CsvLayouts[] = {
    {ExportFormat::KeePass,
     CsvQuoting::Backslash,
     {"account", "login name", "password", "web site", "comments"},
     "password",
     {},
     "account",
     "login name"},
    {ExportFormat::KeePassXC,
     CsvQuoting::Doubled,
     {"group", "title", "username", "password", "url", "notes"},
     "password",
     {"group"},
     "title",
     "username"},
    {ExportFormat::Bitwarden,
     CsvQuoting::Doubled,
     {"type", "name", "login_username", "login_password"},
     "login_password",
     {"folder", "collections"},
     "name",
     "login_username"},
    {ExportFormat::Firefox,
     CsvQuoting::Doubled,
     {"url", "username", "password", "httprealm", "formactionorigin"},
     "password",
     {},
     "url",
     "username"},
    {ExportFormat::LastPass,
     CsvQuoting::Doubled,
     {"url", "username", "password", "extra", "name", "grouping"},
     "password",
     {"grouping"},
     "name",
     "username"},
    {ExportFormat::OnePassword,
     CsvQuoting::Doubled,
     {"title", "url", "username", "password", "favorite", "archived"},
     "password",
     {},
     "title",
     "username"},
    {ExportFormat::Apple,
     CsvQuoting::Doubled,
     {"title", "url", "username", "password", "otpauth"},
     "password",
     {},
     "title",
     "username"},
    {ExportFormat::Chrome,
     CsvQuoting::Doubled,
     {"name", "url", "username", "password"},
     "password",
     {},
     "name",
     "username"},
};

const CsvLayout ColumnLayout = {ExportFormat::Column, CsvQuoting::Doubled, {}, nullptr, {}, nullptr, nullptr};

const CsvLayout& LayoutOf(ExportFormat format) {
    for (const CsvLayout& layout : CsvLayouts)
        if (layout.format == format) return layout;
    return ColumnLayout;
}

const CsvLayout* DetectLayout(const std::vector<std::string>& lowerNames) {
    for (const CsvLayout& layout : CsvLayouts) {
        bool all = true;
        for (const char* mark : layout.marks)
            if (mark && FindColumn(lowerNames, mark) == npos) all = false;
        if (all) return &layout;
    }
    return nullptr;
}

// Collects the fields of the first record of one line, lowercased.
class HeaderProbe final : public CsvRecordSink {
public:
    std::vector<std::string> names;
    int records = 0;
    bool malformed = false;

    void Record(const CsvRecord& record) override {
        if (++records > 1) return;
        for (std::size_t i = 0; i < record.FieldCount(); ++i) names.push_back(LowerAscii(record.Field(i)));
    }
    void Malformed(std::uint64_t, std::string_view) override { malformed = true; }
};

void LineName(std::string& name, std::uint64_t line) {
    name = "line ";
    name += std::to_string(line);
}

// One password a line.
class LinesReader final : public ExportFormatReader {
public:
    explicit LinesReader(ExportSink& sink) : sink_(sink) {}

    void Feed(const char* bytes, std::size_t count) override {
        LineSink lineSink{*this};
        lines_.Feed(bytes, count, lineSink);
    }
    void Finish() override {
        LineSink lineSink{*this};
        lines_.Finish(lineSink);
    }

private:
    struct LineSink {
        LinesReader& reader;
        bool Add(const char* bytes, std::size_t count) {
            reader.line_.append(bytes, count);
            return true;
        }
        bool End() {
            reader.EndLine();
            return true;
        }
    };

    void EndLine() {
        if (!line_.empty()) {
            const std::uint64_t number = lines_.LineNumber();
            LineName(name_, number);
            sink_.Entry(ExportEntry{name_, {}, line_, line_.size(), {}, number, false});
        }
        line_.clear();
    }

    ExportSink& sink_;
    LineReader lines_;
    std::string line_;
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
class CsvExportReader final : public ExportFormatReader, private CsvRecordSink {
public:
    CsvExportReader(const CsvLayout& layout, std::string_view column, ExportSink& sink)
        : layout_(layout), column_(LowerAscii(column)), columnAsGiven_(column), sink_(sink), csv_(*this) {}

    void Feed(const char* bytes, std::size_t count) override { csv_.Feed(bytes, count); }
    void Finish() override {
        csv_.Finish();
        if (!headerRead_) sink_.Refused("no header: the input holds no CSV record");
    }

private:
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
        std::string refusal = "the header (line " + std::to_string(line) + ") is not a CSV record: ";
        refusal += reason;
        sink_.Refused(refusal);
    }

    void ReadHeader(const CsvRecord& record) {
        headerRead_ = true;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < record.FieldCount(); ++i) names.push_back(LowerAscii(record.Field(i)));

        const std::string passwordName =
            column_.empty() ? std::string(layout_.password ? layout_.password : "") : column_;
        if (passwordName.empty()) {
            sink_.Refused("no column given: name the column that holds the passwords");
            return;
        }
        password_ = FindColumn(names, passwordName);
        if (password_ == npos) {
            std::string refusal = "the header (line " + std::to_string(record.Line()) + ") has no column \"";
            refusal += column_.empty() ? passwordName : columnAsGiven_;
            refusal += "\"";
            if (layout_.format != ExportFormat::Column && column_.empty()) {
                refusal += ", which holds the passwords in a ";
                refusal += ExportFormatName(layout_.format);
                refusal += " export";
            }
            sink_.Refused(refusal);
            return;
        }
        for (const char* group : layout_.groups) {
            if (group && group_ == npos) group_ = FindColumn(names, group);
        }
        if (layout_.title) title_ = FindColumn(names, layout_.title);
        if (layout_.username) username_ = FindColumn(names, layout_.username);
        if (layout_.format == ExportFormat::Bitwarden) type_ = FindColumn(names, "type");

        std::vector<bool> keep(names.size(), false);
        for (std::size_t index : {password_, group_, title_, username_, type_})
            if (index != npos) keep[index] = true;
        csv_.SetColumns(names.size(), keep);
        csv_.SetQuoting(layout_.quoting);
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

        if (layout_.format == ExportFormat::Chrome && !seen_.insert(HashFields(title, username, password)).second)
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

        std::string_view alternative;
        if (layout_.format == ExportFormat::LastPass && DecodeLastPassEntities(password, decoded_))
            alternative = decoded_;

        sink_.Entry(ExportEntry{name_, username, password, password.size(), alternative, record.Line(), false});
    }

    const CsvLayout& layout_;
    const std::string column_;  // lowercase; empty for the layout's own
    const std::string columnAsGiven_;
    ExportSink& sink_;
    CsvReader csv_;
    bool headerRead_ = false;
    std::size_t password_ = npos, group_ = npos, title_ = npos, username_ = npos, type_ = npos;
    std::string name_;
    std::string decoded_;
    std::unordered_set<std::uint64_t> seen_;
};

// Bitwarden's JSON export: held whole, read at the end.
class JsonExportReader final : public ExportFormatReader {
public:
    explicit JsonExportReader(ExportSink& sink) : sink_(sink) {}

    void Feed(const char* bytes, std::size_t count) override { text_.append(bytes, count); }
    void Finish() override {
        std::string_view text = text_;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        ReadBitwardenJson(text, sink_);
        std::string().swap(text_);
    }

private:
    ExportSink& sink_;
    std::string text_;
};

// KeePass's XML export, read by keepass_xml.cpp.
class KeePassXmlExportReader final : public ExportFormatReader {
public:
    explicit KeePassXmlExportReader(ExportSink& sink) : reader_(sink) {}

    void Feed(const char* bytes, std::size_t count) override { reader_.Feed(bytes, count); }
    void Finish() override { reader_.Finish(); }

private:
    KeePassXmlReader reader_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

ExportReader::ExportReader(ExportFormat format, std::string_view column, ExportSink& sink)
    : format_(format), column_(column), sink_(std::make_unique<ExportSinkGuard>(sink)) {}

ExportReader::~ExportReader() = default;

bool ExportReader::Feed(const char* bytes, std::size_t count) {
    if (sink_->Refused()) return false;
    if (reader_) {
        reader_->Feed(bytes, count);
        return !sink_->Refused();
    }
    // Until the format is chosen the start of the input is held; a piece
    // that is enough on its own is not copied.
    std::string_view held(bytes, count);
    if (!sniffed_.empty()) {
        sniffed_.append(bytes, count);
        held = sniffed_;
    }
    if (!Choose(held, false)) {
        if (sniffed_.empty()) sniffed_.assign(bytes, count);
        return true;
    }
    if (reader_) reader_->Feed(held.data(), held.size());
    std::string().swap(sniffed_);
    return !sink_->Refused();
}

void ExportReader::Finish() {
    if (sink_->Refused()) return;
    if (!reader_) {
        Choose(sniffed_, true);
        if (reader_) reader_->Feed(sniffed_.data(), sniffed_.size());
        std::string().swap(sniffed_);
    }
    if (reader_ && !sink_->Refused()) reader_->Finish();
}

bool ExportReader::Choose(std::string_view held, bool atEnd) {
    // Bitwarden's CSV and JSON exports are told apart by their first byte;
    // other forced formats need nothing of the input.
    if (format_ != ExportFormat::Detect && format_ != ExportFormat::Bitwarden) {
        Start(format_, false);
        return true;
    }
    const bool enough = atEnd || held.size() >= SniffLimit;
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    std::size_t start = 0;
    if (held.substr(0, 3) == ByteOrderMark) {
        start = 3;
    } else if (!enough && held.size() < 3 && ByteOrderMark.substr(0, held.size()) == held) {
        return false;  // perhaps the start of the mark
    }
    std::size_t first = start;
    while (first < held.size() && IsBlank(held[first])) ++first;
    if (first == held.size() && !enough) return false;

    const bool json = first < held.size() && held[first] == '{';
    ExportFormat chosen = format_;
    if (format_ == ExportFormat::Detect) {
        if (json) {
            chosen = ExportFormat::Bitwarden;
        } else if (first < held.size() && held[first] == '<') {
            chosen = ExportFormat::KeePassXml;
        } else {
            std::size_t lineEnd = held.find('\n', first);
            if (lineEnd == std::string_view::npos) {
                if (!enough) return false;
                lineEnd = held.size();
            }
            HeaderProbe probe;
            CsvReader header(probe);
            header.Feed(held.data() + first, lineEnd - first);
            header.Finish();
            const CsvLayout* layout = probe.records == 1 && !probe.malformed ? DetectLayout(probe.names) : nullptr;
            chosen = layout ? layout->format : column_.empty() ? ExportFormat::Lines : ExportFormat::Column;
        }
    }
    Start(chosen, json);
    return true;
}

void ExportReader::Start(ExportFormat format, bool json) {
    format_ = format;
    json_ = json;
    if (json) {
        if (!column_.empty()) {
            sink_->Refused("a JSON export has no columns: a column name applies to CSV files only");
            return;
        }
        reader_ = std::make_unique<JsonExportReader>(*sink_);
    } else if (format == ExportFormat::KeePassXml) {
        if (!column_.empty()) {
            sink_->Refused("a KeePass XML export has no columns: a column name applies to CSV files only");
            return;
        }
        reader_ = std::make_unique<KeePassXmlExportReader>(*sink_);
    } else if (format == ExportFormat::Lines) {
        if (!column_.empty()) {
            sink_->Refused("one password a line has no columns: a column name applies to CSV files only");
            return;
        }
        reader_ = std::make_unique<LinesReader>(*sink_);
    } else {
        reader_ = std::make_unique<CsvExportReader>(LayoutOf(format), column_, *sink_);
    }
}

namespace {

struct FormatName {
    ExportFormat format;
    const char* name;
};

const FormatName FormatNames[] = {
    {ExportFormat::KeePassXC, "keepassxc"}, {ExportFormat::KeePass, "keepass"},
    {ExportFormat::Bitwarden, "bitwarden"}, {ExportFormat::Chrome, "chrome"},
    {ExportFormat::Firefox, "firefox"},     {ExportFormat::OnePassword, "1password"},
    {ExportFormat::LastPass, "lastpass"},   {ExportFormat::Apple, "apple"},
    {ExportFormat::Lines, "lines"},         {ExportFormat::KeePassXml, "keepass-xml"},
};

}  // namespace

const char* ExportFormatName(ExportFormat format) {
    for (const FormatName& entry : FormatNames)
        if (entry.format == format) return entry.name;
    return format == ExportFormat::Column ? "column" : "detect";
}

bool ExportFormatFromName(std::string_view name, ExportFormat& format) {
    for (const FormatName& entry : FormatNames) {
        if (name == entry.name) {
            format = entry.format;
            return true;
        }
    }
    return false;
}
