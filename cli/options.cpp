#include "cli/options.h"

#include <cstring>

#include "i18n/catalogue.h"
#include "io/printable.h"

namespace {

enum class Option {
    Length,
    Classes,
    Tick,
    Count,
    Rating,
    Rate,
    Find,
    Audit,
    Ticks,
    Format,
    Column,
    Encoding,
    Json,
    All,
    ShowPasswords,
    Verbose,
    Help,
    Version,
};

struct OptionName {
    const char* name;  // the long name, without "--"
    char letter;       // the short name, or 0
    bool takesValue;
    Option option;
};

const OptionName optionNames[] = {
    {"length", 'l', true, Option::Length},
    {"classes", 'c', true, Option::Classes},
    {"tick", 't', true, Option::Tick},
    {"count", 'n', true, Option::Count},
    {"rating", 'r', false, Option::Rating},
    {"rate", 0, false, Option::Rate},
    {"find", 0, false, Option::Find},
    {"audit", 0, false, Option::Audit},
    {"ticks", 0, true, Option::Ticks},
    {"format", 0, true, Option::Format},
    {"column", 0, true, Option::Column},
    {"encoding", 0, true, Option::Encoding},
    {"json", 0, false, Option::Json},
    {"all", 0, false, Option::All},
    {"show-passwords", 0, false, Option::ShowPasswords},
    {"verbose", 0, false, Option::Verbose},
    {"help", 'h', false, Option::Help},
    {"version", 'V', false, Option::Version},
};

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
        const OptionName* found = nullptr;
        std::string candidates;
        for (const OptionName& option : optionNames) {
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
        if (!found->takesValue) {
            if (equals != std::string::npos) return Complain(FormatText(_("option %s takes no value"), {shown}));
            return Apply(found->option, shown, "");
        }
        if (equals != std::string::npos) return Apply(found->option, shown, arg.substr(equals + 1));
        if (i + 1 == args.size()) return NeedsValue(shown);
        Apply(found->option, shown, args[++i]);
    }

    void ShortOptions(const std::string& arg, const std::vector<std::string>& args, std::size_t& i) {
        for (std::size_t k = 1; k < arg.size() && complaint_.empty(); ++k) {
            const OptionName* found = nullptr;
            for (const OptionName& option : optionNames)
                if (option.letter != 0 && option.letter == arg[k]) found = &option;
            if (!found)
                return Complain(
                    FormatText(_("unknown option %s; see qelvo-cli --help"), {Quoted(std::string("-") + arg[k])}));
            const std::string shown = std::string("-") + found->letter;
            if (!found->takesValue) {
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
                    return Complain(FormatText(_("option %s takes FROM-TO, two ticks from 0 to 4294967295, not %s"),
                                               {shown, Quoted(value)}));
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

std::string ParseArgs(const std::vector<std::string>& args, Options& options) {
    options = Options();
    return Parser(options).Parse(args);
}
