#include "exports/xml/keepass_xml.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"
#include "base/secret_memory.h"
#include "base/utf8.h"
#include "exports/reason.h"

namespace {

// Limits far above anything KeePass writes (its longest tag is a few dozen
// bytes, its names are words, its groups nest a few levels), which bound
// what expat holds: a piece of markup whole (a start tag with every
// attribute), the name of each open element, and every different element
// and attribute name met, until the end.
constexpr std::size_t MaxMarkupBytes = 64 * 1024;
constexpr std::size_t MaxDepth = 1024;
constexpr std::size_t MaxNameBytes = 256;
constexpr std::size_t MaxDistinctNames = 1024;
// All that expat may allocate: a last guard, which the limits keep it well under.
constexpr std::size_t MaxParserBytes = 8 * 1024 * 1024;
// The different former passwords of an entry that are listed, each once;
// KeePass keeps 10 by default.
constexpr std::size_t RememberedFormers = 100;
// What is held, in secret pages, of the entries of a group whose Name has
// not come yet (KeePass writes it first; another tool may write it after
// the entries or the subgroups): their records, and the groups and names
// between them and that group. Past it, they are handed on under the path
// as known.
constexpr std::size_t HeldRecordBytes = 1024 * 1024;

// ---------------------------------------------------- expat's allocations

// Each block of expat's starts with a header that names its size and the
// count it is in; the count of the reader that is calling expat is current.
// The blocks are secret pages: expat's buffer holds the input, passwords and
// all, and its pools hold texts of it.
struct Allocations {
    std::size_t bytes = 0;
    // The last block allocated: after XML_GetBuffer, the buffer when it was
    // allocated afresh.
    unsigned char* last = nullptr;
    std::uint64_t count = 0;
};

thread_local Allocations* calling = nullptr;

struct BlockHeader {
    std::size_t size;
    Allocations* owner;
};

constexpr std::size_t HeaderBytes =
    (sizeof(BlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

unsigned char* BlockOf(void* pointer) { return static_cast<unsigned char*>(pointer) - HeaderBytes; }

BlockHeader HeaderOf(const unsigned char* block) {
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    return header;
}

void* CountedMalloc(std::size_t size) {
    Allocations* owner = calling;
    if (!owner || size > MaxParserBytes - owner->bytes) return nullptr;
    unsigned char* block;
    try {
        block = static_cast<unsigned char*>(AllocateSecretPages(HeaderBytes + size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const BlockHeader header{size, owner};
    std::memcpy(block, &header, sizeof header);
    owner->bytes += size;
    owner->last = block + HeaderBytes;
    ++owner->count;
    return block + HeaderBytes;
}

void CountedFree(void* pointer) {
    if (!pointer) return;
    unsigned char* block = BlockOf(pointer);
    const BlockHeader header = HeaderOf(block);
    header.owner->bytes -= header.size;
    if (header.owner->last == pointer) header.owner->last = nullptr;
    ReleaseSecretPages(block, HeaderBytes + header.size);
}

void* CountedRealloc(void* pointer, std::size_t size) {
    if (!pointer) return CountedMalloc(size);
    const BlockHeader header = HeaderOf(BlockOf(pointer));
    if (size <= header.size) return pointer;  // the pages hold it as they are
    auto* moved = static_cast<unsigned char*>(CountedMalloc(size));
    if (!moved) return nullptr;
    std::memcpy(moved, pointer, header.size);
    CountedFree(pointer);
    return moved;
}

// The size expat asked for of a block.
std::size_t BlockSize(const void* pointer) {
    return HeaderOf(static_cast<const unsigned char*>(pointer) - HeaderBytes).size;
}

const XML_Memory_Handling_Suite CountedMemory = {CountedMalloc, CountedRealloc, CountedFree};

// Marks the reader whose expat is called, for the time of the call.
class CallingExpat {
public:
    explicit CallingExpat(Allocations& allocations) : saved_(calling) { calling = &allocations; }
    ~CallingExpat() { calling = saved_; }
    CallingExpat(const CallingExpat&) = delete;
    CallingExpat& operator=(const CallingExpat&) = delete;

private:
    Allocations* saved_;
};

// ------------------------------------------------------------------ texts

// The first Capacity bytes of a text that arrives in pieces, its whole
// length, and its FNV-1a hash (64 bits) over all of it.
template <std::size_t Capacity>
struct KeptText {
    std::array<char, Capacity> bytes{};
    std::size_t kept = 0;
    std::uint64_t length = 0;
    std::uint64_t hash = Fnv1aBasis;

    void Clear() {
        WipeBytes(bytes.data(), kept);
        kept = 0;
        length = 0;
        hash = Fnv1aBasis;
    }
    void Append(const char* text, std::size_t count) {
        const std::size_t taken = std::min(count, Capacity - kept);
        std::memcpy(bytes.data() + kept, text, taken);
        kept += taken;
        length += count;
        hash = Fnv1a(hash, text, count);
    }
    std::string_view View() const { return {bytes.data(), kept}; }
    bool Is(std::string_view text) const { return length == text.size() && View() == text; }
};

using Text = KeptText<KeptNameBytes>;

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// A password as remembered to skip its repeats: the whole of one of up to
// KeptPasswordBytes, else its first bytes, length and hash.
struct PasswordMark {
    std::array<char, KeptPasswordBytes> bytes{};
    std::size_t kept = 0;
    std::uint64_t length = 0;
    std::uint64_t hash = 0;

    // Set in place: a mark holds a password's bytes, kept in the reader's
    // secret pages, never in a temporary on the stack.
    void Set(const Text& password) {
        WipeBytes(bytes.data(), kept);
        kept = std::min(password.kept, KeptPasswordBytes);
        std::memcpy(bytes.data(), password.bytes.data(), kept);
        length = password.length;
        hash = password.hash;
    }
    bool operator==(const PasswordMark& other) const {
        return length == other.length && hash == other.hash && kept == other.kept &&
               std::memcmp(bytes.data(), other.bytes.data(), kept) == 0;
    }
};

}  // namespace

class KeePassXmlReader::Parser {
public:
    // The reader's texts (the entry being read, the marks of its former
    // passwords) lie in secret pages.
    static void* operator new(std::size_t size) { return AllocateSecretPages(size); }
    static void operator delete(void* pointer, std::size_t size) noexcept { ReleaseSecretPages(pointer, size); }

    explicit Parser(ExportSink& sink) : sink_(sink) {
        CallingExpat call(allocations_);
        // The input is read as UTF-8 whatever it declares: KeePass writes
        // nothing else, and so the bytes expat holds are the input's.
        parser_ = XML_ParserCreate_MM("UTF-8", &CountedMemory, nullptr);
        if (!parser_) throw std::bad_alloc();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser_, OnText);
        XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef QELVO_EXPAT_REPARSE_DEFERRAL
        // Each piece is parsed as far as it goes, so that what expat holds
        // after a call is the one piece of markup still open.
        XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
#endif
    }

    ~Parser() {
        CallingExpat call(allocations_);
        XML_ParserFree(parser_);
    }

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Hands expat the input in slices that reach at most MaxMarkupBytes past
    // the start of the markup still open, so that an over-long piece of
    // markup is found at its first MaxMarkupBytes however the input arrives.
    void Feed(const char* bytes, std::size_t count) {
        CallingExpat call(allocations_);
        // expat tells the encoding from the first bytes it is given, and
        // from fewer than three it may tell it otherwise: they are held
        // until there are enough.
        if (fed_ == 0 && start_.size() + count < StartBytes) {
            start_.append(bytes, count);
            return;
        }
        if (!start_.empty()) {
            const std::size_t taken = StartBytes - start_.size();
            start_.append(bytes, taken);
            bytes += taken;
            count -= taken;
            if (!Parse(start_.data(), start_.size(), false)) return;
            start_.clear();
        }
        while (count > 0 && !stopped_) {
            const std::size_t slice = static_cast<std::size_t>(std::min<std::uint64_t>(count, MaxMarkupBytes - Held()));
            if (!Parse(bytes, slice, false)) return;
            bytes += slice;
            count -= slice;
            if (Held() >= MaxMarkupBytes) {
                Stop(Limited(ReasonCode::XmlLongMarkup, XML_GetCurrentLineNumber(parser_), MaxMarkupBytes));
            }
        }
    }

    void Finish() {
        CallingExpat call(allocations_);
        if (!stopped_) Parse(start_.data(), start_.size(), true);
    }

    std::size_t HeldBytes() const {
        return allocations_.bytes + sizeof *this + groupMarks_.capacity() * sizeof(PathMark) + name_.capacity() +
               username_.capacity() + held_.capacity() + nodes_.capacity() * sizeof(HeldNode);
    }

private:
    // What an element is to the reading, by its name and its parent's.
    enum class Element : unsigned char {
        Other,      // passed over, with what it holds
        Document,   // KeePassFile
        Root,       // KeePassFile/Root
        Group,      // Root/Group, Group/Group
        GroupName,  // Group/Name
        Entry,      // Group/Entry
        History,    // Entry/History
        Former,     // History/Entry: the entry as it was
        String,     // Entry/String, Former/String
        Key,        // String/Key
        Value,      // String/Value
    };

    enum class Field : unsigned char { None, Title, UserName, Password };

    struct EntryState {
        Text title, username, password;
        std::uint64_t line = 0;
        bool faultReported = false;  // a malformed record was reported for it

        void Reset(std::uint64_t at) {
            title.Clear();
            username.Clear();
            password.Clear();
            line = at;
            faultReported = false;
        }
    };

    struct PathMark {
        std::size_t kept;
        std::uint64_t length;
        bool nested;  // a group inside another, whose name follows a "/"
        bool named;   // its Name has come
        // Its node among the held records' groups, or NoNode.
        std::uint32_t node;
    };

    static constexpr std::uint32_t NoNode = 0xFFFFFFFF;
    using HeldRecords = std::vector<char, SecretAllocator<char>>;

    // A group of held records: within the outermost open group that has no
    // name yet, or that group itself (its parent NoNode). Its name, once
    // known, is a Name in held_.
    struct HeldNode {
        std::uint32_t parent;
        std::uint32_t depth;  // below the outermost group without a name
        std::uint32_t nameAt;
        bool named;
        bool nested;
    };
    struct NameHeader {
        std::uint64_t length;
        std::size_t kept;
    };
    // A held record in held_: a tag, then a Reason, or an EntryHeader and
    // the kept bytes of the title, the username and the password; or a
    // group's name: a NameHeader and its kept bytes.
    enum class HeldTag : char { Entry, Fault, Name };
    struct EntryHeader {
        std::uint64_t line, titleLength, usernameLength, passwordLength;
        std::size_t titleKept, usernameKept, passwordKept;
        std::uint32_t node;
        bool history;
    };

    static Element ChildOf(Element parent, std::string_view name) {
        switch (parent) {
            case Element::Document: return name == "Root" ? Element::Root : Element::Other;
            case Element::Root: return name == "Group" ? Element::Group : Element::Other;
            case Element::Group:
                return name == "Group"   ? Element::Group
                       : name == "Name"  ? Element::GroupName
                       : name == "Entry" ? Element::Entry
                                         : Element::Other;
            case Element::Entry:
                return name == "String" ? Element::String : name == "History" ? Element::History : Element::Other;
            case Element::History: return name == "Entry" ? Element::Former : Element::Other;
            case Element::Former: return name == "String" ? Element::String : Element::Other;
            case Element::String:
                return name == "Key" ? Element::Key : name == "Value" ? Element::Value : Element::Other;
            default: return Element::Other;
        }
    }

    static Parser& Of(void* user) { return *static_cast<Parser*>(user); }

    static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        Of(user).Start(name, attributes);
    }
    static void XMLCALL OnEnd(void* user, const XML_Char*) { Of(user).End(); }
    static void XMLCALL OnText(void* user, const XML_Char* text, int length) {
        Of(user).Characters(text, static_cast<std::size_t>(length));
    }
    static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        Parser& parser = Of(user);
        if (parser.stopped_) return;
        parser.Refuse(ReasonCode::XmlDoctype);
    }

    std::uint64_t Line() const { return XML_GetCurrentLineNumber(parser_); }

    // The bytes fed that expat has not parsed yet: the markup still open.
    std::uint64_t Held() const {
        const XML_Index parsed = XML_GetCurrentByteIndex(parser_);
        return parsed < 0 ? fed_ : fed_ - static_cast<std::uint64_t>(parsed);
    }

    // Copies the bytes into expat's buffer and parses them; then wipes what
    // of the buffer expat has parsed, and what lies past its end (expat
    // moves the bytes still to parse to its start, leaving their copy).
    bool Parse(const char* bytes, std::size_t count, bool last) {
        const std::uint64_t allocated = allocations_.count;
        auto* into = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(count)));
        if (into && allocations_.count != allocated) buffer_ = reinterpret_cast<char*>(allocations_.last);
        XML_Status status = XML_STATUS_ERROR;
        if (into || count == 0) {
            if (count > 0) std::memcpy(into, bytes, count);
            fed_ += count;
            status = XML_ParseBuffer(parser_, static_cast<int>(count), last ? XML_TRUE : XML_FALSE);
        }
        const bool read = Parsed(status);
        if (into && buffer_ && into >= buffer_ && into + count <= buffer_ + BlockSize(buffer_)) {
            char* const end = into + count;
            const std::uint64_t held = std::min<std::uint64_t>(Held(), static_cast<std::uint64_t>(end - buffer_));
            WipeBytes(buffer_, static_cast<std::size_t>(end - buffer_) - static_cast<std::size_t>(held));
            WipeBytes(end, BlockSize(buffer_) - static_cast<std::size_t>(end - buffer_));
        }
        return read;
    }

    // Whether the reading goes on after a parse; a fault is reported (its
    // line counted by expat in the bytes parsed, not wiped yet).
    bool Parsed(XML_Status status) {
        if (status != XML_STATUS_ERROR) return !stopped_;
        if (!stopped_) {
            FlushHeld();
            const XML_Error error = XML_GetErrorCode(parser_);
            if (error == XML_ERROR_NO_MEMORY) {
                Stop(Reason(ReasonCode::XmlOutOfMemory, Line()));
            } else {
                // After the document element, expat names a fault by how much
                // of it has arrived (a name cut short is junk, whole it is an
                // invalid token); it is junk after the document either way.
                const XML_Error named = documentEnded_ ? XML_ERROR_JUNK_AFTER_DOC_ELEMENT : error;
                Reason reason(ReasonCode::XmlNotWellFormed, Line());
                reason.detail = XML_ErrorString(named);
                sink_.Malformed(reason);
                stopped_ = true;
            }
        }
        return false;
    }

    // Ends the reading from a handler: nothing more is parsed.
    void Abort() {
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    void Refuse(ReasonCode code) {
        sink_.Refused(Reason(code, 0));
        Abort();
    }

    // Ends the reading: the input is refused if nothing was handed on yet,
    // else this is its last, malformed, record.
    void Stop(const Reason& reason) {
        FlushHeld();
        if (handedOn_) {
            sink_.Malformed(reason);
        } else {
            sink_.Refused(reason);
        }
        stopped_ = true;
    }

    void StopFromHandler(const Reason& reason) {
        Stop(reason);
        Abort();
    }

    // A fault of one entry: reported once for it, and the reading goes on.
    void EntryFault(EntryState& entry, const Reason& reason) {
        if (entry.faultReported) return;
        entry.faultReported = true;
        if (Holding()) {
            const std::size_t size = 1 + sizeof reason;
            if (HeldRoom(size)) {
                Reserve(size);
                Append(HeldTag::Fault);
                Append(reason);
                return;
            }
            Overflow(reason.line);
        }
        handedOn_ = true;
        sink_.Malformed(reason);
    }

    // False, having stopped the reading, for a name that would make expat
    // hold too much.
    bool AcceptName(std::string_view name, std::uint64_t line) {
        if (name.size() > MaxNameBytes) {
            StopFromHandler(Limited(ReasonCode::XmlLongName, line, MaxNameBytes));
            return false;
        }
        std::uint64_t hash = Fnv1a(name);
        hash += hash == 0;  // 0 marks a free slot
        std::size_t slot = hash % names_.size();
        while (names_[slot] != 0 && names_[slot] != hash) slot = (slot + 1) % names_.size();
        if (names_[slot] == hash) return true;
        if (distinctNames_ == MaxDistinctNames) {
            StopFromHandler(Limited(ReasonCode::XmlTooManyNames, line, MaxDistinctNames));
            return false;
        }
        names_[slot] = hash;
        ++distinctNames_;
        return true;
    }

    void Start(const XML_Char* name, const XML_Char** attributes) {
        if (stopped_) return;
        const std::uint64_t line = Line();
        if (depth_ == 0 && std::string_view(name) != "KeePassFile") {
            Refuse(ReasonCode::XmlNotKeePass);
            return;
        }
        if (depth_ == MaxDepth) {
            StopFromHandler(Limited(ReasonCode::XmlTooDeep, line, MaxDepth));
            return;
        }
        if (!AcceptName(name, line)) return;
        for (const XML_Char** attribute = attributes; *attribute; attribute += 2) {
            if (!AcceptName(attribute[0], line)) return;
            if (std::string_view(attribute[0]) == "Protected" && !EqualsIgnoringCase(attribute[1], "false")) {
                StopFromHandler(Reason(ReasonCode::XmlProtected, line));
                return;
            }
        }

        const Element element = depth_ == 0 ? Element::Document : ChildOf(stack_[depth_ - 1], name);
        const Element parent = depth_ == 0 ? Element::Other : stack_[depth_ - 1];
        stack_[depth_++] = element;
        switch (element) {
            case Element::Group:
                noded_ = std::min(noded_, groupMarks_.size());  // a group after a sibling has a node of its own
                groupMarks_.push_back(PathMark{path_.kept, path_.length, parent == Element::Group, false, NoNode});
                ++unnamedOpen_;
                if (parent == Element::Group) path_.Append("/", 1);
                break;
            case Element::GroupName: groupName_.Clear(); break;
            case Element::Entry:
                entry_.Reset(line);
                currentHandedOn_ = false;
                formers_ = 0;
                break;
            case Element::History:
                if (!currentHandedOn_) HandOnCurrent();
                break;
            case Element::Former: former_.Reset(line); break;
            case Element::String:
                owner_ = parent == Element::Former ? &former_ : &entry_;
                stringLine_ = line;
                key_.Clear();
                keyRead_ = false;
                valueBeforeKey_ = false;
                valueRead_ = false;
                break;
            case Element::Key: key_.Clear(); break;
            case Element::Value:
                if (!keyRead_) valueBeforeKey_ = true;
                value_.Clear();
                break;
            default: break;
        }
    }

    void Characters(const char* text, std::size_t length) {
        if (stopped_ || depth_ == 0) return;
        switch (stack_[depth_ - 1]) {
            case Element::Key: key_.Append(text, length); break;
            case Element::Value:
                if (keyRead_ && FieldOf(key_) != Field::None) value_.Append(text, length);
                break;
            case Element::GroupName: groupName_.Append(text, length); break;
            default: break;
        }
    }

    void End() {
        if (stopped_) return;
        const Element element = stack_[--depth_];
        documentEnded_ = depth_ == 0;
        switch (element) {
            case Element::Group:
                RestorePath(groupMarks_.back());
                if (!groupMarks_.back().named) --unnamedOpen_;
                groupMarks_.pop_back();
                GroupSettled();
                break;
            case Element::GroupName: {
                PathMark& mark = groupMarks_.back();
                RestorePath(mark);
                if (mark.nested) path_.Append("/", 1);
                path_.Append(groupName_.bytes.data(), groupName_.kept);
                path_.length += groupName_.length - groupName_.kept;
                if (!mark.named) --unnamedOpen_;
                mark.named = true;
                if (mark.node != NoNode) NameNode(mark.node, groupName_.View(), groupName_.length);
                GroupSettled();
                break;
            }
            case Element::Entry:
                if (!currentHandedOn_) HandOnCurrent();
                break;
            case Element::Former: HandOnFormer(); break;
            case Element::Key: keyRead_ = true; break;
            case Element::Value:
                if (keyRead_) valueRead_ = true;
                break;
            case Element::String: EndString(); break;
            default: break;
        }
    }

    static Field FieldOf(const KeptText<16>& key) {
        return key.Is("Title")      ? Field::Title
               : key.Is("UserName") ? Field::UserName
               : key.Is("Password") ? Field::Password
                                    : Field::None;
    }

    void EndString() {
        const Field field = FieldOf(key_);
        if (field == Field::None) return;
        EntryState& owner = *owner_;
        if (valueBeforeKey_) {
            EntryFault(owner, Reason(ReasonCode::XmlValueBeforeKey, stringLine_));
            return;
        }
        if (&owner == &entry_ && currentHandedOn_) {
            EntryFault(owner, Reason(ReasonCode::XmlFieldAfterHistory, stringLine_));
            return;
        }
        if (!valueRead_) return;
        Text& kept = field == Field::Title ? owner.title : field == Field::UserName ? owner.username : owner.password;
        kept = value_;
    }

    void RestorePath(const PathMark& mark) {
        path_.kept = mark.kept;
        path_.length = mark.length;
    }

    void SetUsername(std::string_view username, std::uint64_t length) {
        username_.assign(username);
        CutToLimit(username_, KeptNameBytes, length);
    }

    // Hands on an entry or a former password of it, or holds it while an
    // open group has no name yet.
    void Hand(const EntryState& entry, bool history) {
        const std::string_view password(entry.password.bytes.data(), std::min(entry.password.kept, KeptPasswordBytes));
        if (Holding()) {
            const std::size_t size =
                1 + sizeof(EntryHeader) + entry_.title.kept + entry.username.kept + password.size();
            if (HeldRoom(size)) {
                const EntryHeader header{entry.line,
                                         entry_.title.length,
                                         entry.username.length,
                                         entry.password.length,
                                         entry_.title.kept,
                                         entry.username.kept,
                                         password.size(),
                                         groupMarks_.back().node,
                                         history};
                Reserve(size);
                Append(HeldTag::Entry);
                Append(header);
                Append(entry_.title.bytes.data(), entry_.title.kept);
                Append(entry.username.bytes.data(), entry.username.kept);
                Append(password.data(), password.size());
                return;
            }
            Overflow(entry.line);
        }
        SetName(path_.View(), path_.length, entry_.title.View(), entry_.title.length);
        SetUsername(entry.username.View(), entry.username.length);
        handedOn_ = true;
        sink_.Entry(ExportEntry{name_, username_, password, entry.password.length, {}, entry.line, history});
    }

    // The entry's name: "path/title", or the title alone outside any named
    // group, or "line N" when both are empty.
    void SetName(std::string_view path, std::uint64_t pathLength, std::string_view title, std::uint64_t titleLength) {
        std::uint64_t length;
        if (pathLength > 0) {
            name_.assign(path);
            name_ += '/';
            name_.append(title);
            length = pathLength + 1 + titleLength;
        } else if (titleLength > 0) {
            name_.assign(title);
            length = titleLength;
        } else {
            name_.clear();  // named by its line where it is shown
            length = 0;
        }
        CutToLimit(name_, KeptNameBytes, length);
    }

    void HandOnCurrent() {
        currentHandedOn_ = true;
        current_.Set(entry_.password);
        if (entry_.password.length == 0) return;
        Hand(entry_, false);
    }

    void HandOnFormer() {
        if (former_.password.length == 0) return;
        PasswordMark& mark = mark_;
        mark.Set(former_.password);
        if (mark == current_) return;
        for (std::size_t i = 0; i < formers_; ++i)
            if (remembered_[i] == mark) return;
        if (formers_ == RememberedFormers) {
            EntryFault(entry_, Limited(ReasonCode::XmlTooManyFormer, former_.line, RememberedFormers));
            return;
        }
        remembered_[formers_++].Set(former_.password);
        Hand(former_, true);
    }

    // ------------------------------------------ entries of unnamed groups

    bool Holding() const { return unnamedOpen_ > 0 && !overflowed_; }

    // The held records' bytes, with what `more` bytes would add.
    std::size_t HeldUse(std::size_t more) const { return held_.size() + nodes_.size() * sizeof(HeldNode) + more; }

    // Room for `more` bytes, growing by doubling up to the bound.
    void Reserve(std::size_t more) {
        if (held_.size() + more > held_.capacity())
            held_.reserve(std::min(std::max({2 * held_.capacity(), held_.size() + more, std::size_t(4096)}),
                                   std::max(HeldRecordBytes, held_.size() + more)));
    }

    void Append(const char* bytes, std::size_t count) { held_.insert(held_.end(), bytes, bytes + count); }

    template <typename T>
    void Append(const T& value) {
        Append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    template <typename T>
    static T Read(const HeldRecords& from, std::size_t& at) {
        T value;
        std::memcpy(&value, from.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }

    // Whether a record of `size` bytes fits in what is held, with the nodes
    // of its groups, which it makes.
    bool HeldRoom(std::size_t size) {
        if (nodes_.empty()) {
            // The outermost group without a name: the same until every open
            // group has one, or has ended without.
            outer_ = 0;
            while (groupMarks_[outer_].named) ++outer_;
            outerMark_ = groupMarks_[outer_];
            noded_ = outer_;
        }
        noded_ = std::min(noded_, groupMarks_.size());  // after the groups that ended
        for (std::size_t level = noded_; level < groupMarks_.size(); ++level) {
            PathMark& mark = groupMarks_[level];
            // A group named before its first held record: its name, as the
            // path holds it.
            const bool last = level + 1 == groupMarks_.size();
            const std::size_t end = last ? path_.kept : groupMarks_[level + 1].kept;
            const std::uint64_t endLength = last ? path_.length : groupMarks_[level + 1].length;
            const std::size_t start = std::min(mark.kept + mark.nested, end);
            const std::size_t nameBytes = mark.named ? 1 + sizeof(NameHeader) + end - start : 0;
            if (HeldUse(sizeof(HeldNode) + nameBytes + size) > HeldRecordBytes) return false;
            mark.node = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(HeldNode{level == outer_ ? NoNode : groupMarks_[level - 1].node,
                                      static_cast<std::uint32_t>(level - outer_), 0, false, mark.nested});
            noded_ = level + 1;
            if (mark.named)
                NameNode(mark.node, path_.View().substr(start, end - start), endLength - mark.length - mark.nested);
        }
        return HeldUse(size) <= HeldRecordBytes;
    }

    // A name that comes after a held record may pass the bound by its
    // header and KeptNameBytes.
    void NameNode(std::uint32_t node, std::string_view name, std::uint64_t length) {
        nodes_[node].named = true;
        Reserve(1 + sizeof(NameHeader) + name.size());
        Append(HeldTag::Name);
        nodes_[node].nameAt = static_cast<std::uint32_t>(held_.size());
        Append(NameHeader{length, name.size()});
        Append(name.data(), name.size());
    }

    // More held than fits: those held are handed on under the path as
    // known, and so are the entries after them, until every open group
    // has a name, or has ended without.
    void Overflow(std::uint64_t line) {
        FlushHeld();
        overflowed_ = true;
        handedOn_ = true;
        sink_.Malformed(Limited(ReasonCode::XmlLateGroupName, line, HeldRecordBytes));
    }

    // After a group's Name or end: once every open group has a name, the
    // held records have their paths.
    void GroupSettled() {
        if (unnamedOpen_ > 0) return;
        FlushHeld();
        overflowed_ = false;
    }

    // The path of a held node: the named groups' above the outermost one
    // without a name, then each node's from there, a group without a name
    // as an empty one.
    // The path of the last node built is kept by depth (its chain and the
    // path's end after each of its nodes): a node's path is built on from
    // the nearest ancestor that it shares with it.
    void BuildPath(std::uint32_t node) {
        std::size_t from = 0;
        for (std::uint32_t up = node; up != NoNode; up = nodes_[up].parent) {
            const std::uint32_t depth = nodes_[up].depth;
            if (depth < chainSize_ && chain_[depth] == up) {
                from = depth + 1;
                break;
            }
            chain_[depth] = up;
        }
        if (from == 0) {
            built_.Clear();
            built_.Append(path_.bytes.data(), outerMark_.kept);
            built_.length = outerMark_.length;
        } else {
            built_.kept = chainEnds_[from - 1].kept;
            built_.length = chainEnds_[from - 1].length;
        }
        chainSize_ = nodes_[node].depth + 1;
        for (std::size_t depth = from; depth < chainSize_; ++depth) {
            const HeldNode& held = nodes_[chain_[depth]];
            if (held.nested) built_.Append("/", 1);
            if (held.named) {
                std::size_t at = held.nameAt;
                const NameHeader name = Read<NameHeader>(held_, at);
                built_.Append(held_.data() + at, name.kept);
                built_.length += name.length - name.kept;
            }
            chainEnds_[depth] = PathMark{built_.kept, built_.length, false, false, NoNode};
        }
    }

    // Hands on the held records, in the order they came.
    void FlushHeld() {
        if (held_.empty() && nodes_.empty()) return;
        std::uint32_t builtFor = NoNode;
        chainSize_ = 0;
        for (std::size_t at = 0; at < held_.size();) {
            const auto tag = static_cast<HeldTag>(held_[at++]);
            if (tag == HeldTag::Name) {
                at += Read<NameHeader>(held_, at).kept;
                continue;
            }
            if (tag == HeldTag::Fault) {
                handedOn_ = true;
                sink_.Malformed(Read<Reason>(held_, at));
                continue;
            }
            const EntryHeader entry = Read<EntryHeader>(held_, at);
            if (entry.node != builtFor) BuildPath(entry.node);
            builtFor = entry.node;
            const char* bytes = held_.data() + at;
            at += entry.titleKept + entry.usernameKept + entry.passwordKept;
            SetName(built_.View(), built_.length, {bytes, entry.titleKept}, entry.titleLength);
            SetUsername({bytes + entry.titleKept, entry.usernameKept}, entry.usernameLength);
            handedOn_ = true;
            sink_.Entry(ExportEntry{name_,
                                    username_,
                                    {bytes + entry.titleKept + entry.usernameKept, entry.passwordKept},
                                    entry.passwordLength,
                                    {},
                                    entry.line,
                                    entry.history});
        }
        WipeBytes(held_.data(), held_.size());
        held_.clear();
        built_.Clear();
        nodes_.clear();
        for (std::size_t level = outer_; level < groupMarks_.size(); ++level) groupMarks_[level].node = NoNode;
    }

    // The bytes that expat needs at once to tell the encoding: a byte-order
    // mark's three.
    static constexpr std::size_t StartBytes = 3;

    ExportSink& sink_;
    Allocations allocations_;
    XML_Parser parser_ = nullptr;
    char* buffer_ = nullptr;  // expat's buffer, as it last allocated it
    std::string start_;       // the first bytes, until there are StartBytes of them
    std::uint64_t fed_ = 0;
    bool stopped_ = false;
    bool handedOn_ = false;       // an entry or a malformed record has reached the sink
    bool documentEnded_ = false;  // the document element has ended

    std::array<Element, MaxDepth> stack_;
    std::size_t depth_ = 0;
    std::array<std::uint64_t, 2 * MaxDistinctNames> names_{};  // hashes of the names met, 0 for none
    std::size_t distinctNames_ = 0;

    Text path_;  // the path of the groups open
    std::vector<PathMark> groupMarks_;
    Text groupName_;

    // The records held while an open group has no name yet, and the groups
    // between them and the outermost such group (at outer_ in groupMarks_).
    std::size_t unnamedOpen_ = 0;  // open groups without a name yet
    bool overflowed_ = false;      // more was held than fits, since every open group last had a name
    HeldRecords held_;
    std::vector<HeldNode, SecretAllocator<HeldNode>> nodes_;
    std::size_t outer_ = 0;
    PathMark outerMark_{};
    std::size_t noded_ = 0;  // the open groups below it up to here have their nodes
    std::array<std::uint32_t, MaxDepth> chain_{};
    std::array<PathMark, MaxDepth> chainEnds_{};
    std::size_t chainSize_ = 0;
    Text built_;  // the path of a held node

    EntryState entry_, former_;
    bool currentHandedOn_ = false;
    PasswordMark current_, mark_;
    std::array<PasswordMark, RememberedFormers> remembered_;
    std::size_t formers_ = 0;  // the former passwords handed on for the entry

    EntryState* owner_ = &entry_;  // whose String is being read
    std::uint64_t stringLine_ = 0;
    KeptText<16> key_;
    Text value_;
    bool keyRead_ = false, valueBeforeKey_ = false, valueRead_ = false;

    std::string name_, username_;
};

KeePassXmlReader::KeePassXmlReader(ExportSink& sink) : parser_(std::make_unique<Parser>(sink)) {}
KeePassXmlReader::~KeePassXmlReader() = default;
void KeePassXmlReader::Feed(const char* bytes, std::size_t count) { parser_->Feed(bytes, count); }
void KeePassXmlReader::Finish() { parser_->Finish(); }
std::size_t KeePassXmlReader::HeldBytes() const { return parser_->HeldBytes(); }
