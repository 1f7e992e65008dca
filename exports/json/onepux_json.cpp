#include "exports/json/onepux_json.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_memory.h"
#include "exports/json/item_passwords.h"
#include "exports/json/json_reading.h"

namespace {

// Where a value stands in the export, and so what it means; a container is
// read by the role of the place it stands in.
enum class Place : std::uint8_t {
    Ignored,
    Document,
    Accounts,         // document."accounts"
    Account,          // an element of "accounts"
    Vaults,           // account."vaults"
    Vault,            // an element of "vaults"
    VaultAttrs,       // vault."attrs"
    VaultName,        // attrs."name"
    Items,            // vault."items"
    Item,             // an element of "items"
    Category,         // item."categoryUuid"
    Trashed,          // item."trashed"
    Overview,         // item."overview"
    Title,            // overview."title"
    Details,          // item."details"
    LoginFields,      // details."loginFields"
    Field,            // an element of "loginFields"
    FieldValue,       // field."value"
    Designation,      // field."designation"
    DetailsPassword,  // details."password"
    History,          // details."passwordHistory"
    Former,           // an element of "passwordHistory"
    FormerValue,      // former."value"
};

// The keys read below; the values of all others are handed on by the
// filter without their texts.
constexpr std::string_view ExportKeys[] = {
    "accounts", "vaults",      "attrs", "name",        "items",    "categoryUuid",    "trashed", "overview",
    "title",    "loginFields", "value", "designation", "password", "passwordHistory", "details"};

// The categories whose items are logins: Login and Password.
constexpr std::string_view LoginCategories[] = {"001", "005"};

enum class Kind : std::uint8_t { Null, True, False, Number, Text, Object, List };

// What stood in a place of the item: nothing, null, what belongs there, or something else.
enum class Shape : std::uint8_t { Absent, Null, Good, Bad };

Shape ShapeOf(Kind kind, Kind good) {
    return kind == good ? Shape::Good : kind == Kind::Null ? Shape::Null : Shape::Bad;
}

// A login field's value, kept as far as a username is (a password's bytes
// are fewer): it may be either until its designation has been read.
struct FieldText {
    char bytes[KeptNameBytes + 1];
    std::size_t size = 0;
    std::uint64_t length = 0;

    void Keep(std::string_view text, std::uint64_t wholeLength) {
        Clear();
        size = std::min(text.size(), sizeof bytes);
        std::copy_n(text.data(), size, bytes);
        length = wholeLength;
    }
    void Clear() {
        WipeBytes(bytes, size);
        size = length = 0;
    }
    std::string_view Text() const { return {bytes, size}; }
};

// What of the current item holds passwords beside its ItemPasswords: a
// password item's own, and the login field being read. In secret memory.
struct HeldTexts {
    KeptPassword detailsPassword;
    FieldText field;
};

enum class Designation : std::uint8_t { Other, Password, Username };

// The current item, as far as it has been read. Each value sets all that its
// place decides, so of a key written twice the last counts.
struct Item {
    std::uint64_t line = 0;
    bool login = false;    // of a login category
    bool trashed = false;  // "trashed": true
    std::string title, username;
    bool usernameSet = false;
    Shape overview = Shape::Absent, details = Shape::Absent, loginFields = Shape::Absent, history = Shape::Absent;
    bool titleBad = false;
    bool fieldNotObject = false, fieldValueBad = false;  // of the login fields read
    bool detailsPasswordBad = false;
    bool formerBad = false, formersCut = false;
    // Of the login field or former password being read.
    Designation designation = Designation::Other;
    bool valueBad = false;
};

class ExportHandler final : public nlohmann::json_sax<SecretJson> {
public:
    ExportHandler(JsonTextFilter& text, ExportSink& sink) : text_(text), sink_(sink) {
        frames_.reserve(JsonDepthLimit);
    }

    bool null() override { return Scalar(Kind::Null); }
    bool boolean(bool value) override { return Scalar(value ? Kind::True : Kind::False); }
    bool number_integer(number_integer_t) override { return Scalar(Kind::Number); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(Kind::Number); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(Kind::Number); }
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
        // Of the document, an account, a vault: its list ("accounts",
        // "vaults", "items") has been seen, and what had been handed on then.
        bool listSeen = false;
        std::uint64_t handedAtList = 0;
    };

    Place Here() const { return frames_.empty() ? Place::Document : frames_.back().member; }

    bool Start(Kind kind);
    bool End();
    bool Scalar(Kind kind) { return Value(Here(), kind, {}, 0); }
    // A value (of a container, only its kind) in its place; false to stop.
    bool Value(Place place, Kind kind, std::string_view text, std::uint64_t length);
    // A list of the document, an account or a vault; false when a second
    // one comes after entries of the first were handed on.
    bool List(const char* key);

    void EndField();
    void EndItem();
    void Entry(const KeptPassword& password, bool history);
    void Malformed(const Reason& reason);
    void Refuse(const Reason& reason);

    JsonTextFilter& text_;
    ExportSink& sink_;
    std::uint64_t strings_ = 0;  // keys and texts read, as the filter counts them
    std::vector<Frame> frames_;
    bool documentIsObject_ = false;
    bool accountsSeen_ = false;  // a list "accounts" (the last one written)
    std::uint64_t handed_ = 0;   // entries and malformed records handed on
    bool refused_ = false;

    std::string vaultName_;
    Item item_;
    ItemPasswords passwords_;
    SecretObject<HeldTexts> held_;
    std::string entryName_;
};

bool ExportHandler::string(string_t& value) {
    std::uint64_t length = value.size();
    text_.CutString(++strings_, length);
    const Place place = Here();
    const bool keep = Value(place, Kind::Text, value, length);
    // The lexer reuses this buffer; a password need not wait there for the next text.
    if (place == Place::FieldValue || place == Place::DetailsPassword || place == Place::FormerValue)
        std::fill(value.begin(), value.end(), '\0');
    return keep;
}

bool ExportHandler::key(string_t& text) {
    using namespace std::string_view_literals;
    ++strings_;
    const std::string_view key = text;
    Frame& frame = frames_.back();
    // The keys of each role, and the places of their values.
    struct Member {
        Place role;
        std::string_view key;
        Place place;
    };
    static constexpr Member members[] = {
        {Place::Document, "accounts"sv, Place::Accounts},
        {Place::Account, "vaults"sv, Place::Vaults},
        {Place::Vault, "attrs"sv, Place::VaultAttrs},
        {Place::Vault, "items"sv, Place::Items},
        {Place::VaultAttrs, "name"sv, Place::VaultName},
        {Place::Item, "categoryUuid"sv, Place::Category},
        {Place::Item, "trashed"sv, Place::Trashed},
        {Place::Item, "overview"sv, Place::Overview},
        {Place::Item, "details"sv, Place::Details},
        {Place::Overview, "title"sv, Place::Title},
        {Place::Details, "loginFields"sv, Place::LoginFields},
        {Place::Details, "password"sv, Place::DetailsPassword},
        {Place::Details, "passwordHistory"sv, Place::History},
        {Place::Field, "value"sv, Place::FieldValue},
        {Place::Field, "designation"sv, Place::Designation},
        {Place::Former, "value"sv, Place::FormerValue},
    };
    frame.member = Place::Ignored;
    for (const Member& member : members)
        if (member.role == frame.role && member.key == key) frame.member = member.place;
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
        case Place::Account:
        case Place::Vault:
        case Place::VaultAttrs:
        case Place::Item:
        case Place::Overview:
        case Place::Details:
        case Place::Field:
        case Place::Former:
            if (object) frame.role = place;
            break;
        case Place::Accounts:
            if (!object) frame = {place, Place::Account};
            break;
        case Place::Vaults:
            if (!object) frame = {place, Place::Vault};
            break;
        case Place::Items:
            if (!object) frame = {place, Place::Item};
            break;
        case Place::LoginFields:
            if (!object) frame = {place, Place::Field};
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
        case Place::Field: EndField(); break;
        case Place::Former:
            if (item_.valueBad) {
                item_.formerBad = true;
            } else if (passwords_.Reading().length != 0 && !passwords_.KeepReading()) {
                item_.formersCut = true;
            }
            break;
        default: break;
    }
    return !refused_;
}

bool ExportHandler::List(const char* key) {
    Frame& owner = frames_.back();
    if (owner.listSeen && handed_ > owner.handedAtList) {
        Reason reason(ReasonCode::OnePuxListTwice, text_.Line());
        reason.detail = key;
        Refuse(reason);
        return false;
    }
    owner.listSeen = true;
    owner.handedAtList = handed_;
    return true;
}

bool ExportHandler::Value(Place place, Kind kind, std::string_view text, std::uint64_t length) {
    const bool isText = kind == Kind::Text, isNull = kind == Kind::Null;
    HeldTexts& held = *held_;
    switch (place) {
        case Place::Document: documentIsObject_ = kind == Kind::Object; break;
        case Place::Accounts:
            if (!List("accounts")) return false;
            accountsSeen_ = kind == Kind::List;
            break;
        case Place::Vaults: return List("vaults");
        case Place::Items: return List("items");
        case Place::Vault: vaultName_.clear(); break;
        case Place::VaultAttrs: vaultName_.clear(); break;
        case Place::VaultName: KeepName(vaultName_, isText ? text : std::string_view()); break;
        case Place::Item:
            if (kind == Kind::Object) {
                item_ = Item();
                item_.line = text_.Line();
                passwords_.Current().Clear();
                passwords_.ClearFormers();
                held.detailsPassword.Clear();
            } else {
                Malformed(Reason(ReasonCode::JsonItemNotObject, text_.Line()));
            }
            break;
        case Place::Category:
            item_.login = isText && std::find(std::begin(LoginCategories), std::end(LoginCategories), text) !=
                                        std::end(LoginCategories);
            break;
        case Place::Trashed: item_.trashed = kind == Kind::True; break;
        case Place::Overview:
            item_.overview = ShapeOf(kind, Kind::Object);
            item_.title.clear();
            item_.titleBad = false;
            break;
        case Place::Title:
            item_.titleBad = !isText && !isNull;
            KeepName(item_.title, text);
            break;
        case Place::Details:
            item_.details = ShapeOf(kind, Kind::Object);
            item_.loginFields = item_.history = Shape::Absent;
            item_.fieldNotObject = item_.fieldValueBad = item_.detailsPasswordBad = false;
            item_.formerBad = item_.formersCut = false;
            item_.username.clear();
            item_.usernameSet = false;
            passwords_.Current().Clear();
            passwords_.ClearFormers();
            held.detailsPassword.Clear();
            break;
        case Place::LoginFields:
            item_.loginFields = ShapeOf(kind, Kind::List);
            item_.fieldNotObject = item_.fieldValueBad = false;
            item_.username.clear();
            item_.usernameSet = false;
            passwords_.Current().Clear();
            break;
        case Place::Field:
            if (kind == Kind::Object) {
                held.field.Clear();
                item_.designation = Designation::Other;
                item_.valueBad = false;
            } else {
                item_.fieldNotObject = true;
            }
            break;
        case Place::FieldValue:
            item_.valueBad = !isText && !isNull;
            held.field.Keep(text, length);
            break;
        case Place::Designation:
            item_.designation = text == "password"   ? Designation::Password
                                : text == "username" ? Designation::Username
                                                     : Designation::Other;
            break;
        case Place::DetailsPassword:
            item_.detailsPasswordBad = !isText && !isNull;
            held.detailsPassword.Keep(text, length);
            break;
        case Place::History:
            item_.history = ShapeOf(kind, Kind::List);
            passwords_.ClearFormers();
            item_.formerBad = item_.formersCut = false;
            break;
        case Place::Former:
            if (kind == Kind::Object) {
                passwords_.Reading().Clear();
                item_.valueBad = false;
            } else {
                item_.formerBad = true;
            }
            break;
        case Place::FormerValue:
            item_.valueBad = !isText && !isNull;
            passwords_.Reading().Keep(text, length);
            break;
        default: break;
    }
    return true;
}

// The field's value is the item's password or username by its designation:
// the first of each.
void ExportHandler::EndField() {
    FieldText& field = held_->field;
    if (item_.designation == Designation::Other) {
        field.Clear();
        return;
    }
    if (item_.valueBad) {
        item_.fieldValueBad = true;
    } else if (item_.designation == Designation::Password) {
        if (passwords_.Current().length == 0) passwords_.Current().Keep(field.Text(), field.length);
    } else if (!item_.usernameSet) {
        KeepName(item_.username, field.Text());
        item_.usernameSet = true;
    }
    field.Clear();
}

void ExportHandler::EndItem() {
    // What is in the trash is not audited; items of other categories (notes,
    // cards, identities) are no logins: counted apart.
    if (item_.trashed) return;
    if (!item_.login) return sink_.NotLogin(item_.line);
    // The first fault of the item, with the key's path as 1Password writes it.
    struct Fault {
        bool found;
        ReasonCode code;
        const char* path;
    };
    const Fault faults[] = {
        {item_.overview == Shape::Bad, ReasonCode::OnePuxNotObject, "overview"},
        {item_.titleBad, ReasonCode::OnePuxNotString, "overview.title"},
        {item_.details == Shape::Bad, ReasonCode::OnePuxNotObject, "details"},
        {item_.loginFields == Shape::Bad, ReasonCode::OnePuxNotList, "details.loginFields"},
        {item_.fieldNotObject, ReasonCode::OnePuxNotObject, "details.loginFields[]"},
        {item_.fieldValueBad, ReasonCode::OnePuxNotString, "details.loginFields[].value"},
        {item_.detailsPasswordBad, ReasonCode::OnePuxNotString, "details.password"},
        {item_.history == Shape::Bad, ReasonCode::JsonHistoryNotList, nullptr},
        {item_.formerBad, ReasonCode::JsonHistoryNoPassword, nullptr},
    };
    for (const Fault& fault : faults) {
        if (!fault.found) continue;
        Reason reason(fault.code, item_.line);
        reason.detail = fault.path;
        Malformed(reason);
        return;
    }

    // "vault/title".
    entryName_ = vaultName_;
    if (!entryName_.empty()) {
        entryName_ += '/';
        entryName_ += item_.title;
    } else {
        entryName_ = item_.title;
    }
    CutToLimit(entryName_, KeptNameBytes);

    const KeptPassword& field = passwords_.Current();
    const KeptPassword& own = held_->detailsPassword;
    if (field.length != 0) Entry(field, false);
    if (own.length != 0 && (own.length != field.length || own.Prefix() != field.Prefix())) Entry(own, false);
    for (const KeptPassword* former = passwords_.FormersBegin(); former != passwords_.FormersEnd(); ++former)
        Entry(*former, true);
    if (item_.formersCut) Malformed(Limited(ReasonCode::JsonTooManyFormer, item_.line, FormerPasswordsLimit));
}

void ExportHandler::Entry(const KeptPassword& password, bool history) {
    ++handed_;
    sink_.Entry(ExportEntry{entryName_, item_.username, password.Prefix(), password.length, {}, item_.line, history});
}

// Every reason names the format, so that its words name the manager.
void ExportHandler::Malformed(const Reason& reason) {
    ++handed_;
    Reason named = reason;
    named.format = ExportFormat::OnePuxData;
    sink_.Malformed(named);
}

void ExportHandler::Refuse(const Reason& reason) {
    refused_ = true;
    Reason named = reason;
    named.format = ExportFormat::OnePuxData;
    sink_.Refused(named);
}

bool ExportHandler::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    if (!text_.Failed() && !refused_) Refuse(JsonFault(text_, handed_ > 0));
    return false;
}

void ExportHandler::Finish() {
    if (refused_ || text_.Failed()) return;
    if (!documentIsObject_ || !accountsSeen_) Refuse(Reason(ReasonCode::OnePuxNoAccounts, 0));
}

}  // namespace

void ReadOnePuxJson(PieceSource& input, ExportSink& sink) {
    // As in the Bitwarden reader: the filter's batch and the parser's lexer
    // hold passwords, and stand in secret pages.
    SecretObject<JsonTextFilter> text(input, ExportKeys, std::size(ExportKeys));
    ExportHandler handler(*text, sink);
    SecretObject<SecretJsonParser> parser(
        nlohmann::detail::input_adapter(JsonFilterIterator(*text), JsonFilterIterator()));
    if (parser->sax_parse(&handler, true)) handler.Finish();
}
