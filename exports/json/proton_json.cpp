#include "exports/json/proton_json.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_memory.h"
#include "exports/json/item_passwords.h"
#include "exports/json/json_reading.h"

namespace {

// Where a value stands in the export, and so what it means; a container
// (object or list) is read by the role of the place it stands in.
enum class Place : std::uint8_t {
    Ignored,
    Document,
    Encrypted,     // document."encrypted"
    Vaults,        // document."vaults"
    Vault,         // a member of "vaults", whatever its key (an id), or an element
    VaultName,     // vault."name"
    VaultItems,    // vault."items"
    Item,          // an element of "items"
    Data,          // item."data"
    Metadata,      // data."metadata"
    Title,         // metadata."name"
    Type,          // data."type"
    Content,       // data."content"
    ItemUsername,  // content."itemUsername"
    ItemEmail,     // content."itemEmail"
    Username,      // content."username", in older exports
    Password,      // content."password"
};

// The keys read below; the values of all others are handed on by the
// filter without their texts, but for the members of "vaults", which are
// keyed by the vaults' ids: those are read at VaultsDepth whatever their key.
constexpr std::string_view ExportKeys[] = {"encrypted", "vaults",       "name",      "items",    "data",     "metadata",
                                           "type",      "itemUsername", "itemEmail", "username", "password", "content"};
constexpr std::size_t VaultsDepth = 2;

// The usernames of a login, in the order they are taken.
enum Usernames { ItemUsername, ItemEmail, OldUsername, UsernameCount };

// What a value is, as far as the export's reading cares.
enum class Kind : std::uint8_t { Null, True, Other, Text, Object, List };

// What stood in a place of the item: nothing, null, what belongs there, or something else.
enum class Shape : std::uint8_t { Absent, Null, Good, Bad };

Shape ShapeOf(Kind kind, Kind good) {
    return kind == good ? Shape::Good : kind == Kind::Null ? Shape::Null : Shape::Bad;
}

// The current item, as far as it has been read. Of a key written twice the
// last counts: each value sets all that its place decides.
struct Item {
    std::uint64_t line = 0;
    Shape data = Shape::Absent;
    bool login = false;  // data."type": "login"
    Shape metadata = Shape::Absent;
    std::string title;
    bool titleBad = false;
    Shape content = Shape::Absent;
    std::string usernames[UsernameCount];
    bool usernameBad[UsernameCount] = {};
    KeptPassword password;
    bool passwordBad = false;

    void ClearContent() {
        for (std::string& username : usernames) username.clear();
        for (bool& bad : usernameBad) bad = false;
        password.Clear();
        passwordBad = false;
    }
    void ClearData() {
        login = titleBad = false;
        metadata = content = Shape::Absent;
        title.clear();
        ClearContent();
    }
};

class ExportHandler final : public nlohmann::json_sax<SecretJson> {
public:
    ExportHandler(JsonTextFilter& text, ExportSink& sink) : text_(text), sink_(sink) {
        frames_.reserve(JsonDepthLimit);
    }

    bool null() override { return Scalar(Kind::Null); }
    bool boolean(bool value) override { return Scalar(value ? Kind::True : Kind::Other); }
    bool number_integer(number_integer_t) override { return Scalar(Kind::Other); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(Kind::Other); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(Kind::Other); }
    bool string(string_t& value) override;
    bool binary(binary_t&) override { return Scalar(Kind::Other); }  // no JSON text makes one
    bool start_object(std::size_t) override { return Start(Kind::Object); }
    bool key(string_t& key) override;
    bool end_object() override { return End(); }
    bool start_array(std::size_t) override { return Start(Kind::List); }
    bool end_array() override { return End(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override;

    // After a whole document: refuses one that is not an export.
    void Finish();

private:
    struct Frame {
        Place role;    // the place the container stands in
        Place member;  // the place of its next value
    };

    Place Here() const { return frames_.empty() ? Place::Document : frames_.back().member; }

    bool Start(Kind kind);
    bool End();
    bool Scalar(Kind kind) { return Value(Here(), kind, {}, 0); }
    // A value (of a container, only its kind) in its place; false to stop.
    bool Value(Place place, Kind kind, std::string_view text, std::uint64_t length);

    void EndItem();
    void Malformed(ReasonCode code, std::uint64_t line);
    void Refuse(Reason reason);

    JsonTextFilter& text_;
    ExportSink& sink_;
    std::uint64_t strings_ = 0;  // keys and texts read, as the filter counts them
    std::vector<Frame> frames_;
    bool documentIsObject_ = false;
    bool vaultsSeen_ = false;
    bool handedOn_ = false;
    bool refused_ = false;

    std::string vaultName_;
    Item item_;  // its password: the only one this reader keeps, in the handler's secret pages
    std::string entryName_;
};

bool ExportHandler::string(string_t& value) {
    std::uint64_t length = value.size();
    text_.CutString(++strings_, length);
    const Place place = Here();
    const bool keep = Value(place, Kind::Text, value, length);
    // The lexer reuses this buffer; a password need not wait there for the next text.
    if (place == Place::Password) std::fill(value.begin(), value.end(), '\0');
    return keep;
}

bool ExportHandler::key(string_t& text) {
    using namespace std::string_view_literals;
    ++strings_;
    const std::string_view key = text;
    Frame& frame = frames_.back();
    Place member = Place::Ignored;
    switch (frame.role) {
        case Place::Document:
            if (key == "encrypted"sv) member = Place::Encrypted;
            if (key == "vaults"sv) member = Place::Vaults;
            break;
        case Place::Vaults: member = Place::Vault; break;
        case Place::Vault:
            if (key == "name"sv) member = Place::VaultName;
            if (key == "items"sv) member = Place::VaultItems;
            break;
        case Place::Item:
            if (key == "data"sv) member = Place::Data;
            break;
        case Place::Data:
            if (key == "metadata"sv) member = Place::Metadata;
            if (key == "type"sv) member = Place::Type;
            if (key == "content"sv) member = Place::Content;
            break;
        case Place::Metadata:
            if (key == "name"sv) member = Place::Title;
            break;
        case Place::Content:
            if (key == "itemUsername"sv) member = Place::ItemUsername;
            if (key == "itemEmail"sv) member = Place::ItemEmail;
            if (key == "username"sv) member = Place::Username;
            if (key == "password"sv) member = Place::Password;
            break;
        default: break;
    }
    frame.member = member;
    return true;
}

bool ExportHandler::Start(Kind kind) {
    if (frames_.size() == JsonDepthLimit) {
        Refuse(Limited(ReasonCode::JsonTooDeep, text_.Line(), JsonDepthLimit));
        return false;
    }
    const Place place = Here();
    if (!Value(place, kind, {}, 0)) return false;
    // The role the container takes, and the place of its elements.
    Frame frame{Place::Ignored, Place::Ignored};
    const bool object = kind == Kind::Object;
    switch (place) {
        case Place::Document:
        case Place::Vault:
        case Place::Item:
        case Place::Data:
        case Place::Metadata:
        case Place::Content:
            if (object) frame.role = place;
            break;
        case Place::Vaults: frame = {place, object ? Place::Ignored : Place::Vault}; break;
        case Place::VaultItems:
            if (!object) frame = {place, Place::Item};
            break;
        default: break;
    }
    frames_.push_back(frame);
    return true;
}

bool ExportHandler::End() {
    const Place role = frames_.back().role;
    frames_.pop_back();
    if (role == Place::Item) EndItem();
    return !refused_;
}

bool ExportHandler::Value(Place place, Kind kind, std::string_view text, std::uint64_t length) {
    const bool isText = kind == Kind::Text, isNull = kind == Kind::Null;
    switch (place) {
        case Place::Document: documentIsObject_ = kind == Kind::Object; break;
        case Place::Encrypted:
            if (kind == Kind::True) {
                Refuse(Reason(ReasonCode::EncryptedExport, 0));
                return false;
            }
            break;
        case Place::Vaults: vaultsSeen_ = vaultsSeen_ || kind == Kind::Object || kind == Kind::List; break;
        case Place::Vault:
            vaultName_.clear();
            if (kind != Kind::Object) Malformed(ReasonCode::JsonVaultMalformed, text_.Line());
            break;
        case Place::VaultName: KeepName(vaultName_, isText ? text : std::string_view()); break;
        case Place::VaultItems:
            if (kind != Kind::List && !isNull) Malformed(ReasonCode::JsonVaultMalformed, text_.Line());
            break;
        case Place::Item:
            if (kind == Kind::Object) {
                item_.line = text_.Line();
                item_.data = Shape::Absent;
                item_.ClearData();
            } else {
                Malformed(ReasonCode::JsonItemNotObject, text_.Line());
            }
            break;
        case Place::Data:
            item_.data = ShapeOf(kind, Kind::Object);
            item_.ClearData();
            break;
        case Place::Metadata:
            item_.metadata = ShapeOf(kind, Kind::Object);
            item_.title.clear();
            item_.titleBad = false;
            break;
        case Place::Title:
            item_.titleBad = !isText && !isNull;
            KeepName(item_.title, text);
            break;
        case Place::Type: item_.login = isText && text == "login"; break;
        case Place::Content:
            item_.content = ShapeOf(kind, Kind::Object);
            item_.ClearContent();
            break;
        case Place::ItemUsername:
        case Place::ItemEmail:
        case Place::Username: {
            const int which = place == Place::ItemUsername ? ItemUsername
                              : place == Place::ItemEmail  ? ItemEmail
                                                           : OldUsername;
            item_.usernameBad[which] = !isText && !isNull;
            KeepName(item_.usernames[which], text);
            break;
        }
        case Place::Password:
            item_.passwordBad = !isText && !isNull;
            item_.password.Keep(text, length);
            break;
        default: break;
    }
    return true;
}

void ExportHandler::EndItem() {
    if (item_.data == Shape::Bad) return Malformed(ReasonCode::JsonDataNotObject, item_.line);
    // Aliases, notes, cards and identities are no logins: counted apart.
    if (item_.data == Shape::Good && !item_.login) return sink_.NotLogin(item_.line);
    // A login without content has no password to audit.
    if (item_.data != Shape::Good || item_.content == Shape::Absent || item_.content == Shape::Null) return;
    bool usernameBad = false;
    for (bool bad : item_.usernameBad) usernameBad = usernameBad || bad;
    const ReasonCode fault = item_.metadata == Shape::Bad  ? ReasonCode::JsonMetadataNotObject
                             : item_.titleBad              ? ReasonCode::JsonTitleNotString
                             : item_.content == Shape::Bad ? ReasonCode::JsonContentNotObject
                             : usernameBad                 ? ReasonCode::JsonContentUsernameNotString
                             : item_.passwordBad           ? ReasonCode::JsonContentPasswordNotString
                                                           : ReasonCode::NoEntries;
    if (fault != ReasonCode::NoEntries) return Malformed(fault, item_.line);
    if (item_.password.length == 0) return;

    // "vault/title", or the title alone.
    entryName_ = vaultName_;
    if (!entryName_.empty()) entryName_ += '/';
    entryName_ += item_.title;
    CutToLimit(entryName_, KeptNameBytes);
    std::string_view username;
    for (const std::string& candidate : item_.usernames) {
        if (!candidate.empty()) {
            username = candidate;
            break;
        }
    }
    handedOn_ = true;
    sink_.Entry(
        ExportEntry{entryName_, username, item_.password.Prefix(), item_.password.length, {}, item_.line, false});
}

// Every reason names the format, so that its words name the manager.
void ExportHandler::Malformed(ReasonCode code, std::uint64_t line) {
    handedOn_ = true;
    Reason reason(code, line);
    reason.format = ExportFormat::ProtonPassJson;
    sink_.Malformed(reason);
}

void ExportHandler::Refuse(Reason reason) {
    refused_ = true;
    reason.format = ExportFormat::ProtonPassJson;
    sink_.Refused(reason);
}

bool ExportHandler::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (!text_.Failed() && !refused_) Refuse(JsonFault(text_, handedOn_));
    return false;
}

void ExportHandler::Finish() {
    if (refused_ || text_.Failed()) return;
    if (!documentIsObject_) {
        Refuse(Reason(ReasonCode::JsonNotObject, 0));
    } else if (!vaultsSeen_) {
        Refuse(Reason(ReasonCode::JsonNoVaults, 0));
    }
}

}  // namespace

void ReadProtonPassJson(PieceSource& input, ExportSink& sink) {
    // The filter's batch, the parser's lexer and the handler, which keeps
    // the current item's password, all stand in secret pages; the filter
    // wipes each batch once the lexer has read it.
    SecretObject<JsonTextFilter> text(input, ExportKeys, std::size(ExportKeys), VaultsDepth);
    SecretObject<ExportHandler> handler(*text, sink);
    SecretObject<SecretJsonParser> parser(
        nlohmann::detail::input_adapter(JsonFilterIterator(*text), JsonFilterIterator()));
    if (parser->sax_parse(&*handler, true)) handler->Finish();
}
