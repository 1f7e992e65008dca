#include "exports/json/bitwarden_json.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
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
    Encrypted,       // document."encrypted"
    Items,           // document."items"
    Folders,         // document."folders"
    Collections,     // document."collections"
    Item,            // an element of "items"
    Folder,          // an element of "folders"
    Collection,      // an element of "collections"
    NameId,          // folder."id", collection."id"
    NameText,        // folder."name", collection."name"
    Type,            // item."type"
    Name,            // item."name"
    FolderId,        // item."folderId"
    CollectionIds,   // item."collectionIds"
    Login,           // item."login"
    History,         // item."passwordHistory"
    CollectionId,    // an element of item."collectionIds"
    Username,        // login."username"
    Password,        // login."password"
    Former,          // an element of item."passwordHistory"
    FormerPassword,  // former."password"
};

// The keys read below; the values of all others are handed on by the
// filter without their texts.
constexpr std::string_view ExportKeys[] = {
    "encrypted", "items",         "folders", "collections",     "id",       "name",    "type",
    "folderId",  "collectionIds", "login",   "passwordHistory", "username", "password"};

// What a value is, as far as the export's reading cares.
enum class Kind : std::uint8_t { Null, True, False, One, Number, Text, Object, List };

// What stood in a place of the item: nothing, null, what belongs there, or something else.
enum class Shape : std::uint8_t { Absent, Null, Good, Bad };

// The current item, as far as it has been read. Of a key written twice the
// last counts: each value sets all that its place decides.
struct Item {
    std::uint64_t line = 0;
    bool login = false;  // "type": 1
    std::string name;
    bool nameBad = false;
    std::string folderId;
    bool hasFolder = false;
    std::string collections;            // the names of its collections read so far, joined by commas
    Shape credentials = Shape::Absent;  // "login"
    std::string username;
    bool usernameBad = false;
    ItemPasswords passwords;
    bool passwordBad = false;
    Shape history = Shape::Absent;   // "passwordHistory"
    bool formerBad = false;          // an entry of the history that is no object, or whose password is no text
    bool formersCut = false;         // more than FormerPasswordsLimit former passwords
    bool formerPasswordBad = false;  // of the entry being read
};

// An id, compared by its first KeptIdBytes bytes.
void KeepId(std::string& kept, std::string_view text) { kept.assign(text.substr(0, KeptIdBytes)); }

class ExportHandler final : public nlohmann::json_sax<SecretJson> {
public:
    ExportHandler(JsonTextFilter& text, ExportSink& sink) : text_(text), sink_(sink) {
        frames_.reserve(JsonDepthLimit);
    }

    bool null() override { return Scalar(Kind::Null); }
    bool boolean(bool value) override { return Scalar(value ? Kind::True : Kind::False); }
    bool number_integer(number_integer_t value) override { return Scalar(value == 1 ? Kind::One : Kind::Number); }
    bool number_unsigned(number_unsigned_t value) override { return Scalar(value == 1 ? Kind::One : Kind::Number); }
    bool number_float(number_float_t value, const string_t&) override {
        return Scalar(value == 1.0 ? Kind::One : Kind::Number);
    }
    bool string(string_t& value) override;
    bool binary(binary_t&) override { return Scalar(Kind::Number); }  // no JSON text makes one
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
    void EndName(bool folder);
    void Entry(const KeptPassword& password, bool history);
    void Malformed(const Reason& reason);
    void Refuse(const Reason& reason);

    JsonTextFilter& text_;
    ExportSink& sink_;
    std::uint64_t strings_ = 0;  // keys and texts read, as the filter counts them
    std::vector<Frame> frames_;
    bool documentIsObject_ = false;
    bool itemsSeen_ = false;
    bool itemsKey_ = false;       // the document has a key "items"
    bool itemsHandedOn_ = false;  // an entry or malformed record of an item has been handed on
    bool handedOn_ = false;
    bool refused_ = false;

    Item item_;
    std::string entryName_;

    std::unordered_map<std::string, std::string> folders_, collections_;  // names by id
    std::uint64_t nameLine_ = 0;
    std::string nameId_, nameText_;
    bool nameIdBad_ = false, nameTextBad_ = false;
    bool namesCut_ = false;
};

bool ExportHandler::string(string_t& value) {
    std::uint64_t length = value.size();
    text_.CutString(++strings_, length);
    const Place place = Here();
    const bool keep = Value(place, Kind::Text, value, length);
    // The lexer reuses this buffer; a password need not wait there for the next text.
    if (place == Place::Password || place == Place::FormerPassword) std::fill(value.begin(), value.end(), '\0');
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
            if (key == "items"sv) member = Place::Items;
            if (key == "folders"sv) member = Place::Folders;
            if (key == "collections"sv) member = Place::Collections;
            break;
        case Place::Item:
            if (key == "type"sv) member = Place::Type;
            if (key == "name"sv) member = Place::Name;
            if (key == "folderId"sv) member = Place::FolderId;
            if (key == "collectionIds"sv) member = Place::CollectionIds;
            if (key == "login"sv) member = Place::Login;
            if (key == "passwordHistory"sv) member = Place::History;
            break;
        case Place::Folder:
        case Place::Collection:
            if (key == "id"sv) member = Place::NameId;
            if (key == "name"sv) member = Place::NameText;
            break;
        case Place::Login:
            if (key == "username"sv) member = Place::Username;
            if (key == "password"sv) member = Place::Password;
            break;
        case Place::Former:
            if (key == "password"sv) member = Place::FormerPassword;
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
        case Place::Item:
        case Place::Folder:
        case Place::Collection:
        case Place::Login:
        case Place::Former:
            if (object) frame.role = place;
            break;
        case Place::Items:
            if (!object) frame = {place, Place::Item};
            break;
        case Place::Folders:
            if (!object) frame = {place, Place::Folder};
            break;
        case Place::Collections:
            if (!object) frame = {place, Place::Collection};
            break;
        case Place::CollectionIds:
            if (!object) frame = {place, Place::CollectionId};
            break;
        case Place::History:
            if (!object) frame = {place, Place::Former};
            break;
        default: break;
    }
    frames_.push_back(frame);
    return true;
}

bool ExportHandler::End() {
    const Place role = frames_.back().role;
    frames_.pop_back();
    switch (role) {
        case Place::Item: EndItem(); break;
        case Place::Folder: EndName(true); break;
        case Place::Collection: EndName(false); break;
        case Place::Former:
            if (item_.formerPasswordBad) {
                item_.formerBad = true;
            } else if (item_.passwords.Reading().length != 0 && !item_.passwords.KeepReading()) {
                item_.formersCut = true;
            }
            break;
        default: break;
    }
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
        case Place::Items:
            // The last "items" counts, as JSON parsers read it; the items of
            // an earlier one have gone out as they were read, and holding
            // them back until the end of the document would take memory
            // without bound.
            if (itemsKey_ && itemsHandedOn_) {
                Refuse(Reason(ReasonCode::JsonItemsTwice, text_.Line()));
                return false;
            }
            itemsKey_ = true;
            itemsSeen_ = kind == Kind::List;
            break;
        case Place::Folders: folders_.clear(); break;
        case Place::Collections: collections_.clear(); break;
        case Place::Item:
            if (kind == Kind::Object) {
                item_.line = text_.Line();
                item_.login = item_.nameBad = item_.hasFolder = false;
                item_.name.clear();
                item_.collections.clear();
                item_.credentials = item_.history = Shape::Absent;
                item_.username.clear();
                item_.usernameBad = item_.passwordBad = false;
                item_.passwords.Current().Clear();
                item_.passwords.ClearFormers();
                item_.formerBad = item_.formersCut = false;
            } else {
                itemsHandedOn_ = true;
                Malformed(Reason(ReasonCode::JsonItemNotObject, text_.Line()));
            }
            break;
        case Place::Folder:
        case Place::Collection:
            if (kind == Kind::Object) {
                nameLine_ = text_.Line();
                nameId_.clear();
                nameText_.clear();
                nameIdBad_ = nameTextBad_ = false;
            }
            break;
        case Place::NameId:
            nameIdBad_ = !isText && !isNull;
            KeepId(nameId_, text);
            break;
        case Place::NameText:
            nameTextBad_ = !isText && !isNull;
            KeepName(nameText_, text);
            break;
        case Place::Type: item_.login = kind == Kind::One; break;
        case Place::Name:
            item_.nameBad = !isText && !isNull;
            KeepName(item_.name, text);
            break;
        case Place::FolderId:
            item_.hasFolder = isText;
            KeepId(item_.folderId, text);
            break;
        case Place::CollectionIds: item_.collections.clear(); break;
        case Place::CollectionId: {
            if (!isText || item_.collections.size() > KeptNameBytes) break;
            const auto found = collections_.find(std::string(text.substr(0, KeptIdBytes)));
            if (found == collections_.end() || found->second.empty()) break;
            if (!item_.collections.empty()) item_.collections += ',';
            item_.collections += found->second;
            break;
        }
        case Place::Login:
            item_.credentials = kind == Kind::Object ? Shape::Good : isNull ? Shape::Null : Shape::Bad;
            item_.username.clear();
            item_.usernameBad = item_.passwordBad = false;
            item_.passwords.Current().Clear();
            break;
        case Place::Username:
            item_.usernameBad = !isText && !isNull;
            KeepName(item_.username, text);
            break;
        case Place::Password:
            item_.passwordBad = !isText && !isNull;
            item_.passwords.Current().Keep(text, length);
            break;
        case Place::History:
            item_.history = kind == Kind::List ? Shape::Good : isNull ? Shape::Null : Shape::Bad;
            item_.passwords.ClearFormers();
            item_.formerBad = item_.formersCut = false;
            break;
        case Place::Former:
            if (kind == Kind::Object) {
                item_.passwords.Reading().Clear();
                item_.formerPasswordBad = false;
            } else {
                item_.formerBad = true;
            }
            break;
        case Place::FormerPassword:
            item_.formerPasswordBad = !isText && !isNull;
            item_.passwords.Reading().Keep(text, length);
            break;
        default: break;
    }
    return true;
}

void ExportHandler::EndItem() {
    // Notes, cards and identities are not audited, only counted; nor is a
    // login without credentials.
    if (!item_.login) return sink_.NotLogin(item_.line);
    if (item_.credentials == Shape::Absent || item_.credentials == Shape::Null) return;
    const ReasonCode fault = item_.nameBad                     ? ReasonCode::JsonNameNotString
                             : item_.credentials == Shape::Bad ? ReasonCode::JsonLoginNotObject
                             : item_.usernameBad               ? ReasonCode::JsonUsernameNotString
                             : item_.passwordBad               ? ReasonCode::JsonPasswordNotString
                             : item_.history == Shape::Bad     ? ReasonCode::JsonHistoryNotList
                             : item_.formerBad                 ? ReasonCode::JsonHistoryNoPassword
                                                               : ReasonCode::NoEntries;
    if (fault != ReasonCode::NoEntries) {
        itemsHandedOn_ = true;
        Malformed(Reason(fault, item_.line));
        return;
    }

    // "folder/name", or "collection,collection/name" in an organisation's export.
    entryName_.clear();
    if (item_.hasFolder) {
        const auto found = folders_.find(item_.folderId);
        if (found != folders_.end()) entryName_ = found->second;
    }
    if (entryName_.empty()) entryName_ = item_.collections;
    if (!entryName_.empty()) {
        entryName_ += '/';
        entryName_ += item_.name;
    } else if (!item_.name.empty()) {
        entryName_ = item_.name;
    }
    CutToLimit(entryName_, KeptNameBytes);

    ItemPasswords& passwords = item_.passwords;
    if (passwords.Current().length != 0) Entry(passwords.Current(), false);
    for (const KeptPassword* former = passwords.FormersBegin(); former != passwords.FormersEnd(); ++former)
        Entry(*former, true);
    if (item_.formersCut) Malformed(Limited(ReasonCode::JsonTooManyFormer, item_.line, FormerPasswordsLimit));
}

void ExportHandler::EndName(bool folder) {
    if (nameIdBad_ || nameTextBad_ || nameId_.empty()) return;  // anything else in the list is never audited
    auto& names = folder ? folders_ : collections_;
    const auto found = names.find(nameId_);
    if (found != names.end()) {
        found->second = nameText_;
    } else if (folders_.size() + collections_.size() < JsonNamesLimit) {
        names.emplace(nameId_, nameText_);
    } else if (!namesCut_) {
        namesCut_ = true;
        Malformed(Limited(ReasonCode::JsonTooManyNames, nameLine_, JsonNamesLimit));
    }
}

void ExportHandler::Entry(const KeptPassword& password, bool history) {
    handedOn_ = itemsHandedOn_ = true;
    sink_.Entry(ExportEntry{entryName_, item_.username, password.Prefix(), password.length, {}, item_.line, history});
}

// Every reason names the format, so that its words name the manager.
void ExportHandler::Malformed(const Reason& reason) {
    handedOn_ = true;
    Reason named = reason;
    named.format = ExportFormat::BitwardenJson;
    sink_.Malformed(named);
}

void ExportHandler::Refuse(const Reason& reason) {
    refused_ = true;
    Reason named = reason;
    named.format = ExportFormat::BitwardenJson;
    sink_.Refused(named);
}

bool ExportHandler::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (!text_.Failed() && !refused_) Refuse(JsonFault(text_, handedOn_));
    return false;
}

void ExportHandler::Finish() {
    if (refused_ || text_.Failed()) return;
    if (!documentIsObject_) {
        Refuse(Reason(ReasonCode::JsonNotObject, 0));
    } else if (!itemsSeen_) {
        Refuse(Reason(ReasonCode::JsonNoItems, 0));
    }
}

}  // namespace

void ReadBitwardenJson(PieceSource& input, ExportSink& sink) {
    // The filter's batch and the parser's lexer (its token buffer's own
    // bytes, which hold a short text) hold passwords: both stand in secret
    // pages, and the filter wipes each batch once the lexer has read it.
    SecretObject<JsonTextFilter> text(input, ExportKeys, std::size(ExportKeys));
    ExportHandler handler(*text, sink);
    SecretObject<SecretJsonParser> parser(
        nlohmann::detail::input_adapter(JsonFilterIterator(*text), JsonFilterIterator()));
    if (parser->sax_parse(&handler, true)) handler.Finish();
}
