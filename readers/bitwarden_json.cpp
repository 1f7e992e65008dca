#include "bitwarden_json.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Finds nothing but the place of a syntax error; the error's own text is
// not used, as it quotes the input, which may be a password.
class ErrorPlace final : public nlohmann::json_sax<Json> {
public:
    std::size_t position = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t place, const std::string&, const nlohmann::detail::exception&) override {
        position = place;
        return false;
    }
};

std::uint64_t LineAt(std::string_view text, std::size_t offset) {
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

std::string NotJsonReason(std::string_view text) {
    ErrorPlace place;
    Json::sax_parse(text.begin(), text.end(), &place);
    // The position counts the bytes read, the one that went wrong included.
    const std::size_t offset = place.position > 0 ? place.position - 1 : 0;
    return "not valid JSON (the error is on line " + std::to_string(LineAt(text, offset)) + ")";
}

// The line that each element of the top-level "items" list starts on, in
// order, found by a scan that follows strings and nesting (the text is
// known to be valid JSON). Of several "items" keys the last counts, as in
// the parsed document.
std::vector<std::uint64_t> ItemLines(std::string_view text) {
    std::vector<std::uint64_t> lines;
    std::uint64_t line = 1;
    int depth = 0;
    bool inString = false, escaped = false;
    std::size_t stringStart = 0;
    std::string_view lastTopString;  // the last string at depth 1: before a '[', its key
    bool inItems = false, elementNext = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                if (depth == 1) lastTopString = text.substr(stringStart, i - stringStart);
            }
            continue;
        }
        if (c == '\n') ++line;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (inItems && depth == 2 && elementNext && c != ']') {
            lines.push_back(line);
            elementNext = false;
        }
        switch (c) {
            case '"':
                inString = true;
                stringStart = i + 1;
                break;
            case '{': ++depth; break;
            case '[':
                ++depth;
                if (depth == 2 && lastTopString == "items") {
                    inItems = elementNext = true;
                    lines.clear();
                }
                break;
            case '}':
            case ']':
                if (depth == 2) inItems = false;
                --depth;
                break;
            case ',':
                if (inItems && depth == 2) elementNext = true;
                break;
            default: break;
        }
    }
    return lines;
}

const Json* Member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member that is a string, or absent or null (empty); false for any other type.
bool TextMember(const Json& object, const char* key, std::string_view& text) {
    text = {};
    const Json* member = Member(object, key);
    if (!member || member->is_null()) return true;
    const auto* string = member->get_ptr<const Json::string_t*>();
    if (!string) return false;
    text = *string;
    return true;
}

// The names of a list of {"id": ..., "name": ...} objects by id; anything
// else in the list is passed over (it is never audited).
std::map<std::string, std::string> NamesById(const Json& document, const char* list) {
    std::map<std::string, std::string> names;
    const Json* entries = Member(document, list);
    if (!entries || !entries->is_array()) return names;
    for (const Json& entry : *entries) {
        std::string_view id, name;
        if (TextMember(entry, "id", id) && TextMember(entry, "name", name) && !id.empty())
            names[std::string(id)] = std::string(name);
    }
    return names;
}

std::string_view NameOf(const std::map<std::string, std::string>& names, const Json& id) {
    const auto* text = id.get_ptr<const Json::string_t*>();
    if (!text) return {};
    const auto found = names.find(*text);
    return found == names.end() ? std::string_view() : std::string_view(found->second);
}

struct LoginItem {
    std::string_view name, username, password;
    std::vector<std::string_view> history;
};

// Reads a login item's texts; the reason when one has the wrong type.
const char* ReadLogin(const Json& item, const Json& login, LoginItem& read) {
    if (!TextMember(item, "name", read.name)) return "a login item whose \"name\" is not a string";
    if (!login.is_object()) return "a login item whose \"login\" is not an object";
    if (!TextMember(login, "username", read.username)) return "a login item whose \"login.username\" is not a string";
    if (!TextMember(login, "password", read.password)) return "a login item whose \"login.password\" is not a string";
    const Json* history = Member(item, "passwordHistory");
    if (!history || history->is_null()) return nullptr;
    if (!history->is_array()) return "a login item whose \"passwordHistory\" is not a list";
    for (const Json& former : *history) {
        std::string_view password;
        if (!former.is_object() || !TextMember(former, "password", password))
            return "a login item with an entry of \"passwordHistory\" that holds no password string";
        read.history.push_back(password);
    }
    return nullptr;
}

}  // namespace

void ReadBitwardenJson(std::string_view text, ExportSink& sink) {
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) {
        sink.Refused(NotJsonReason(text));
        return;
    }
    if (!document.is_object()) {
        sink.Refused("not a Bitwarden export: the JSON document is not an object");
        return;
    }
    const Json* encrypted = Member(document, "encrypted");
    if (encrypted && encrypted->is_boolean() && encrypted->get<bool>()) {
        sink.Refused(
            "an encrypted export cannot be read: export the vault again from Bitwarden in the file format \"JSON\", "
            "not \"JSON (Encrypted)\"");
        return;
    }
    const Json* items = Member(document, "items");
    if (!items || !items->is_array()) {
        sink.Refused("not a Bitwarden export: the JSON document has no list \"items\"");
        return;
    }
    const std::map<std::string, std::string> folders = NamesById(document, "folders");
    const std::map<std::string, std::string> collections = NamesById(document, "collections");
    std::vector<std::uint64_t> lines = ItemLines(text);
    // Only a key written with escapes ("it\u0065ms") hides the list from
    // the scan; then every entry is put at line 1.
    if (lines.size() != items->size()) lines.assign(items->size(), 1);

    std::string name;
    LoginItem read;
    for (std::size_t index = 0; index < items->size(); ++index) {
        const Json& item = (*items)[index];
        const std::uint64_t line = lines[index];
        if (!item.is_object()) {
            sink.Malformed(line, "an item that is not a JSON object");
            continue;
        }
        const Json* type = Member(item, "type");
        if (!type || *type != 1) continue;  // not a login: notes, cards, identities are not audited
        const Json* login = Member(item, "login");
        if (!login || login->is_null()) continue;  // a login without credentials

        read = LoginItem();
        if (const char* reason = ReadLogin(item, *login, read)) {
            sink.Malformed(line, reason);
            continue;
        }

        // "folder/name", or "collection,collection/name" in an organisation's export.
        name.clear();
        if (const Json* folderId = Member(item, "folderId")) name = NameOf(folders, *folderId);
        if (name.empty()) {
            const Json* collectionIds = Member(item, "collectionIds");
            if (collectionIds && collectionIds->is_array()) {
                for (const Json& id : *collectionIds) {
                    const std::string_view collection = NameOf(collections, id);
                    if (collection.empty()) continue;
                    if (!name.empty()) name += ',';
                    name += collection;
                }
            }
        }
        if (!name.empty()) {
            name += '/';
            name += read.name;
        } else if (!read.name.empty()) {
            name = read.name;
        } else {
            name = "line " + std::to_string(line);
        }

        if (!read.password.empty())
            sink.Entry(ExportEntry{name, read.username, read.password, read.password.size(), {}, line, false});
        for (std::string_view former : read.history)
            if (!former.empty()) sink.Entry(ExportEntry{name, read.username, former, former.size(), {}, line, true});
    }
}
