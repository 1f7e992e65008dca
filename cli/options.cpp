#include "cli/options.h"

#include <cstring>
#include <iterator>

#include "exports/export_formats.h"
#include "i18n/catalogue.h"
#include "io/printable.h"
#include "text/text_encoding.h"

namespace {

// In the order of the help. Only the names and the values are not words:
// the rest is for the catalogue.
const OptionRow optionRows[] = {
    {Option::Length, "length", 'l', "N", N_("password length, %s to %s (default %s)"), OptionValues::Lengths, false},
    {Option::Classes, "classes", 'c', "SET",
     N_("any of d (digits), l (lowercase), u (uppercase), o (other);\n"
        "default dlu; an empty SET uses all four"),
     OptionValues::ClassLetters, false},
    {Option::Tick, "tick", 't', "T",
     N_("tick count that seeds the first password, %s to %s\n"
        "(default: the current tick count)"),
     OptionValues::None, false},
    {Option::Count, "count", 'n', "K",
     N_("number of passwords, %s to %s (default 1); they come\n"
        "from the consecutive tick counts T, T+1, ..., so whoever\n"
        "has one of them can make all the others"),
     OptionValues::None, false},
    {Option::Rating, "rating", 'r', nullptr, N_("print a TAB and the strength rating after each password"),
     OptionValues::None, false},
    {Option::Rate, "rate", 0, nullptr, N_("rate each line of the input instead"), OptionValues::None, true},
    {Option::Find, "find", 0, nullptr,
     N_("for each line of the input, print TICK<TAB>SET<TAB>line for\n"
        "every tick count and class set that make it, SET as letters\n"
        "in the order dluo; with --classes, search that set only.\n"
        "No class ticked makes the same set as all four, printed\n"
        "once, as dluo"),
     OptionValues::None, true},
    {Option::Audit, "audit", 0, nullptr,
     N_("read password managers' exports (CSV, JSON or XML, or one\n"
        "password a line) and report, grouped by what to do, the\n"
        "entries Qelvo made, the weak ones and the reused ones,\n"
        "without passwords; at a terminal without FILE, check one\n"
        "password typed"),
     OptionValues::None, true},
    {Option::Ticks, "ticks", 0, "FROM-TO",
     N_("with --find or --audit, search only the tick counts FROM\n"
        "to TO"),
     OptionValues::None, false},
    // TRANSLATORS: %s is the list of format names, already broken into lines.
    {Option::Format, "format", 0, "NAME",
     N_("the export's format, instead of telling it by its start:\n"
        "%s"),
     OptionValues::Formats, false},
    {Option::Column, "column", 0, "NAME", N_("audit the CSV column NAME (any CSV with a header)"), OptionValues::None,
     false},
    {Option::Encoding, "encoding", 0, "NAME",
     N_("the code page of names in a CSV export that is not UTF-8:\n"
        "gb18030 (also gbk, gb2312, cp936; the default for text\n"
        "that is not UTF-8), windows-1252 or utf-8"),
     OptionValues::Encodings, false},
    {Option::Json, "json", 0, nullptr,
     N_("report in JSON Lines, an object per entry (with its bits,\n"
        "weak and reused), then a summary"),
     OptionValues::None, false},
    {Option::All, "all", 0, nullptr,
     N_("report every entry, also those neither made by Qelvo, weak\n"
        "nor reused"),
     OptionValues::None, false},
    {Option::Verbose, "verbose", 0, nullptr,
     N_("under each entry, what a strength meter says, how many\n"
        "ticks make it (the tick and classes when only one does) and\n"
        "E, exactly and in words"),
     OptionValues::None, false},
    {Option::ShowPasswords, "show-passwords", 0, nullptr, N_("put each entry's password in the report"),
     OptionValues::None, false},
    {Option::Help, "help", 'h', nullptr, N_("print this help"), OptionValues::None, false},
    {Option::Version, "version", 'V', nullptr, N_("print the version"), OptionValues::None, false},
};

// The names --format takes, as lines of at most HelpTextWidth columns.
std::string FormatNameLines() {
    const std::string names = ExportFormatNameList();
    std::string lines, line;
    std::size_t start = 0;
    while (start < names.size()) {
        std::size_t end = names.find(", ", start);
        const std::string name = names.substr(start, end == std::string::npos ? end : end + 1 - start);
        if (!line.empty() && line.size() + 1 + name.size() > HelpTextWidth) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + name;
        start = end == std::string::npos ? names.size() : end + 2;
    }
    return lines + line;
}

// An option's text in the help, its numbers from the limits they name.
std::string OptionHelp(const OptionRow& row) {
    const char* const text = _(row.help);
    switch (row.option) {
        case Option::Length:
            return FormatText(text, {std::to_string(MinPasswordLength), std::to_string(MaxPasswordLength),
                                     std::to_string(GeneratorSettings().length)});
        case Option::Tick: return FormatText(text, {"0", std::to_string(LastTick)});
        case Option::Count: return FormatText(text, {"1", std::to_string(NumberOfTicks)});
        case Option::Format: return FormatText(text, {FormatNameLines()});
        default: return FormatText(text, {});
    }
}

// The names --encoding takes, joined by ", ".
std::string EncodingNameList() {
    std::string list;
    for (std::size_t i = 0; i < NameEncodingNameCount; ++i) {
        if (i > 0) list += ", ";
        list += NameEncodingNames[i].name;
    }
    return list;
}

// Plain decimal digits only: no sign, no spaces, no empty text.
bool ParseNumber(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (result < low || result > high) return false;
    value = result;
    return true;
}

// Class letters, the empty text choosing no class; the length stays.
bool ParseClasses(const std::string& text, GeneratorSettings& settings) {
    unsigned mask = 0;
    if (!ReadClassLetters(text.data(), text.size(), mask)) return false;
    settings = SettingsOfClasses(mask, settings.length);
    return true;
}

// FROM-TO, both ticks, FROM not above TO.
bool ParseTickRange(const std::string& text, std::uint32_t& first, std::uint32_t& last) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    std::uint64_t from = 0, to = 0;
    if (!ParseNumber(text.substr(0, dash), 0, LastTick, from) || !ParseNumber(text.substr(dash + 1), 0, LastTick, to) ||
        from > to)
        return false;
    first = static_cast<std::uint32_t>(from);
    last = static_cast<std::uint32_t>(to);
    return true;
}

class Parser {
public:
    explicit Parser(Options& options) : options_(options) {}

    std::string Parse(const std::vector<std::string>& args) {
        for (std::size_t i = 0; i < args.size() && complaint_.empty(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--") {
                for (++i; i < args.size(); ++i) options_.files.push_back(args[i]);
                break;
            }
            if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                LongOption(arg, args, i);
            } else if (arg.size() > 1 && arg[0] == '-') {
                ShortOptions(arg, args, i);
            } else {
                options_.files.push_back(arg);
            }
        }
        if (complaint_.empty()) CheckCombination();
        return complaint_;
    }

private:
    void LongOption(const std::string& arg, const std::vector<std::string>& args, std::size_t& i) {
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionRow* found = nullptr;
        std::string candidates;
        for (const OptionRow& option : optionRows) {
            if (name.empty()) break;
            if (name == option.name) {
                found = &option;
                candidates.clear();
                break;
            }
            if (std::strncmp(option.name, name.c_str(), name.size()) == 0) {
                candidates += std::string(candidates.empty() ? "" : ", ") + "--" + option.name;
                if (!found) found = &option;
            }
        }
        if (!found) return Complain(FormatText(_("unknown option %s; see qelvo-cli --help"), {Quoted(arg)}));
        if (candidates.find(',') != std::string::npos)
            return Complain(FormatText(_("option %s is ambiguous: %s"), {Quoted(arg), candidates}));
        const std::string shown = std::string("--") + found->name;
        if (!found->argument) {
            if (equals != std::string::npos) return Complain(FormatText(_("option %s takes no value"), {shown}));
            return Apply(found->option, shown, "");
        }
        if (equals != std::string::npos) return Apply(found->option, shown, arg.substr(equals + 1));
        if (i + 1 == args.size()) return NeedsValue(shown);
        Apply(found->option, shown, args[++i]);
    }

    void ShortOptions(const std::string& arg, const std::vector<std::string>& args, std::size_t& i) {
        for (std::size_t k = 1; k < arg.size() && complaint_.empty(); ++k) {
            const OptionRow* found = nullptr;
            for (const OptionRow& option : optionRows)
                if (option.letter != 0 && option.letter == arg[k]) found = &option;
            if (!found)
                return Complain(
                    FormatText(_("unknown option %s; see qelvo-cli --help"), {Quoted(std::string("-") + arg[k])}));
            const std::string shown = std::string("-") + found->letter;
            if (!found->argument) {
                Apply(found->option, shown, "");
                continue;
            }
            // The rest of the argument is the value (-l8), or else the next one.
            if (k + 1 < arg.size()) return Apply(found->option, shown, arg.substr(k + 1));
            if (i + 1 == args.size()) return NeedsValue(shown);
            return Apply(found->option, shown, args[++i]);
        }
    }

    void Apply(Option option, const std::string& shown, const std::string& value) {
        std::uint64_t number = 0;
        switch (option) {
            case Option::Length:
                if (!ParseNumber(value, MinPasswordLength, MaxPasswordLength, number))
                    return TakesNumber(shown, MinPasswordLength, MaxPasswordLength, value);
                options_.settings.length = static_cast<std::int32_t>(number);
                return Used(generation_, shown);
            case Option::Classes:
                if (!ParseClasses(value, options_.settings))
                    return Complain(
                        FormatText(_("option %s takes letters from d, l, u and o, not %s"), {shown, Quoted(value)}));
                options_.classesGiven = true;
                classesShown_ = shown;
                return;
            case Option::Tick:
                if (!ParseNumber(value, 0, LastTick, number)) return TakesNumber(shown, 0, LastTick, value);
                options_.tick = static_cast<std::uint32_t>(number);
                options_.tickGiven = true;
                return Used(generation_, shown);
            case Option::Count:
                if (!ParseNumber(value, 1, NumberOfTicks, number)) return TakesNumber(shown, 1, NumberOfTicks, value);
                options_.count = number;
                return Used(generation_, shown);
            case Option::Rating: options_.rating = true; return Used(generation_, shown);
            case Option::Rate: return SetMode(Mode::Rate, shown);
            case Option::Find: return SetMode(Mode::Find, shown);
            case Option::Audit: return SetMode(Mode::Audit, shown);
            case Option::Ticks:
                if (!ParseTickRange(value, options_.firstTick, options_.lastTick))
                    return Complain(FormatText(_("option %s takes FROM-TO, two ticks from %s to %s, not %s"),
                                               {shown, "0", std::to_string(LastTick), Quoted(value)}));
                return Used(searchOnly_, shown);
            case Option::Format:
                if (ExportFormatFromName(value, options_.format)) return Used(auditOnly_, shown);
                return Complain(
                    FormatText(_("option %s takes one of %s, not %s"), {shown, ExportFormatNameList(), Quoted(value)}));
            case Option::Column:
                if (value.empty()) return Complain(FormatText(_("option %s needs a column name"), {shown}));
                options_.column = value;
                return Used(auditOnly_, shown);
            case Option::Encoding:
                if (NameEncodingFromName(value, options_.encoding)) return Used(auditOnly_, shown);
                return Complain(
                    FormatText(_("option %s takes one of %s, not %s"), {shown, EncodingNameList(), Quoted(value)}));
            case Option::Json: options_.json = true; return Used(auditOnly_, shown);
            case Option::All: options_.all = true; return Used(auditOnly_, shown);
            case Option::ShowPasswords: options_.showPasswords = true; return Used(auditOnly_, shown);
            case Option::Verbose: options_.verbose = true; return Used(auditOnly_, shown);
            case Option::Help: help_ = true; return;
            case Option::Version: version_ = true; return;
        }
    }

    void SetMode(Mode mode, const std::string& shown) {
        if (!modeShown_.empty() && modeShown_ != shown)
            return Complain(FormatText(_("options %s and %s cannot be combined"), {modeShown_, shown}));
        options_.mode = mode;
        modeShown_ = shown;
    }

    // Remembers the first option of a group, to name it in a complaint.
    static void Used(std::string& group, const std::string& shown) {
        if (group.empty()) group = shown;
    }

    void CheckCombination() {
        if (help_ || version_) {
            options_.mode = help_ ? Mode::Help : Mode::Version;
            return;
        }
        const Mode mode = options_.mode;
        const std::string& modeName = modeShown_;
        if (!generation_.empty() && mode != Mode::Generate) return DoesNotGoWith(generation_, modeName);
        if (!searchOnly_.empty() && mode != Mode::Find && mode != Mode::Audit)
            return Complain(FormatText(_("option %s works only with --find and --audit"), {searchOnly_}));
        if (!auditOnly_.empty() && mode != Mode::Audit)
            return Complain(FormatText(_("option %s works only with --audit"), {auditOnly_}));
        if (options_.classesGiven && mode != Mode::Generate && mode != Mode::Find)
            return DoesNotGoWith(classesShown_, modeName);
        if (mode == Mode::Generate && !options_.files.empty())
            return Complain(FormatText(_("unexpected argument %s; only --rate, --find and --audit read files"),
                                       {Quoted(options_.files.front())}));
    }

    void Complain(const std::string& complaint) {
        if (complaint_.empty()) complaint_ = complaint;
    }
    void NeedsValue(const std::string& shown) { Complain(FormatText(_("option %s needs a value"), {shown})); }
    void TakesNumber(const std::string& shown, std::uint64_t low, std::uint64_t high, const std::string& value) {
        Complain(FormatText(_("option %s takes a whole number from %s to %s, not %s"),
                            {shown, std::to_string(low), std::to_string(high), Quoted(value)}));
    }
    void DoesNotGoWith(const std::string& shown, const std::string& mode) {
        Complain(FormatText(_("option %s does not go with %s"), {shown, mode}));
    }

    Options& options_;
    std::string complaint_;
    std::string modeShown_, classesShown_;
    std::string generation_, searchOnly_, auditOnly_;  // the first option given of each group
    bool help_ = false, version_ = false;
};

}  // namespace

OptionRows OptionTable() { return {}; }
const OptionRow* OptionRows::begin() const { return std::begin(optionRows); }
const OptionRow* OptionRows::end() const { return std::end(optionRows); }

std::string OptionsHelp() {
    const std::string indent(HelpTextColumn, ' ');
    std::string help;
    for (const OptionRow& row : optionRows) {
        std::string names = row.letter != 0 ? std::string("  -") + row.letter + ", --" : "      --";
        names += row.name;
        if (row.argument != nullptr) names += std::string("=") + row.argument;
        // Two spaces at least between the names and the text, or a line of their own.
        help += names.size() + 2 > HelpTextColumn ? names + "\n" + indent
                                                  : names.append(HelpTextColumn - names.size(), ' ');
        const std::string text = OptionHelp(row);
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (start > 0) help += indent;
            help.append(text, start, end - start).push_back('\n');
        }
    }
    return help;
}

std::vector<std::string> OptionValueNames(OptionValues values) {
    std::vector<std::string> names;
    if (values == OptionValues::Formats) {
        const std::string list = ExportFormatNameList();
        for (std::size_t start = 0, end; start < list.size(); start = end + 2) {
            end = list.find(", ", start);
            if (end == std::string::npos) end = list.size();
            names.push_back(list.substr(start, end - start));
        }
    } else if (values == OptionValues::Encodings) {
        for (std::size_t i = 0; i < NameEncodingNameCount; ++i) names.push_back(NameEncodingNames[i].name);
    }
    return names;
}

std::string ParseArgs(const std::vector<std::string>& args, Options& options) {
    options = Options();
    return Parser(options).Parse(args);
}
