#include "audit/auditor.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <system_error>

#include "audit/reuse.h"
#include "base/secret_memory.h"
#include "engine/qelvo_engine.h"
#include "i18n/catalogue.h"

#ifdef QELVO_STRENGTH_ESTIMATOR
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

void AuditCounts::Add(const AuditCounts& other) {
    entries += other.entries;
    made += other.made;
    possible += other.possible;
    notMade += other.notMade;
    weak += other.weak;
    reused += other.reused;
    former += other.former;
    formerMade += other.formerMade;
    formerPossible += other.formerPossible;
    formerWeak += other.formerWeak;
    unreadable += other.unreadable;
}

unsigned ClassesOfText(std::string_view text) {
    unsigned classes = 0;
    for (char c : text) {
        const unsigned characterClass = ClassOfCharacter(c);
        if (characterClass == 0) return 0;
        classes |= characterClass;
    }
    return classes;
}

namespace {

// made outranks possible, which outranks not.
int Rank(Verdict verdict) { return verdict == Verdict::Made ? 2 : verdict == Verdict::Possible ? 1 : 0; }

// Estimates run this far ahead of the findings handed on.
constexpr std::size_t EstimatesAhead = 256;

}  // namespace

// A finding as the auditor holds it: what AuditFinding says, packed, its
// texts (entry, username, password) one after the other in a chunk of the
// store's.
struct Auditor::Record {
    std::uint64_t line, length;
    double chance, bits;
    std::uint64_t reuseGroup;
    std::uint32_t file, firstTick, makers, reused;
    std::uint32_t chunk, at;  // where the texts are
    std::uint16_t entrySize, usernameSize;
    std::uint8_t passwordSize, classes, firstClassMask, reason;
    Verdict verdict;
    bool history, moreMakers;
    bool estimated;        // an estimate is wanted (or was taken)
    bool strengthPending;  // and not yet taken
    bool strengthWeak, weak;
    bool compared;      // noted for reuse
    bool reuseSettled;  // reused and reuseGroup hold the answer
};

// The findings not yet handed on, in order, within a bound of bytes. Their
// texts lie in chunks that never move, of secret pages when the passwords
// are kept.
class Auditor::Held {
public:
    Held(bool secret, std::size_t bytesLimit) : secret_(secret), bytesLimit_(bytesLimit) {}

    // Whether a finding with these texts fits within the bound.
    bool Fits(std::size_t textBytes) const {
        return bytes_ + sizeof(Record) + textBytes <= bytesLimit_ || records_.empty();
    }

    Record& Add(const AuditFinding& finding, std::string_view password) {
        const std::size_t textBytes = finding.entry.size() + finding.username.size() + password.size();
        if (chunkUsed_ + textBytes > ChunkBytes || chunks_.empty()) NewChunk(std::max(ChunkBytes, textBytes));
        char* at = chunks_.back() + chunkUsed_;
        Record record{};
        record.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
        record.at = static_cast<std::uint32_t>(chunkUsed_);
        std::memcpy(at, finding.entry.data(), finding.entry.size());
        std::memcpy(at + finding.entry.size(), finding.username.data(), finding.username.size());
        std::memcpy(at + finding.entry.size() + finding.username.size(), password.data(), password.size());
        record.entrySize = static_cast<std::uint16_t>(finding.entry.size());
        record.usernameSize = static_cast<std::uint16_t>(finding.username.size());
        record.passwordSize = static_cast<std::uint8_t>(password.size());
        records_.push_back(record);
        chunkUsed_ += textBytes;
        bytes_ += sizeof(Record) + textBytes;
        return records_.back();
    }

    std::size_t Size() const { return records_.size(); }
    bool Empty() const { return records_.empty(); }
    Record& At(std::size_t i) { return records_[i]; }
    const Record& At(std::size_t i) const { return records_[i]; }
    Record& Front() { return records_.front(); }

    // The first record, once handed on; the chunks go with the last record.
    void PopFront() {
        records_.pop_front();
        if (records_.empty()) Clear();
    }

    void Clear() {
        records_.clear();
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            if (secret_) {
                ReleaseSecretPages(chunks_[i], chunkSizes_[i]);
            } else {
                delete[] chunks_[i];
            }
        }
        chunks_.clear();
        chunkSizes_.clear();
        chunkUsed_ = 0;
        bytes_ = 0;
    }

    ~Held() { Clear(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // The record as a finding, its texts seen where they lie.
    AuditFinding Finding(const Record& record, std::uint64_t number) const {
        const char* at = chunks_[record.chunk] + record.at;
        AuditFinding finding{};
        finding.file = record.file;
        finding.line = record.line;
        finding.entry = std::string_view(at, record.entrySize);
        finding.username = std::string_view(at + record.entrySize, record.usernameSize);
        finding.password = std::string_view(at + record.entrySize + record.usernameSize, record.passwordSize);
        finding.length = record.length;
        finding.history = record.history;
        finding.classes = record.classes;
        finding.judgement = PasswordVerdict{record.verdict,   record.makers,         record.moreMakers,
                                            record.firstTick, record.firstClassMask, record.chance};
        finding.number = number;
        finding.estimated = record.estimated;
        finding.strength.bits = record.bits;
        finding.strength.weak = record.strengthWeak;
        finding.strength.reason = static_cast<WeakReason>(record.reason);
        finding.weak = record.weak;
        finding.reuseChecked = record.compared && record.reuseSettled;
        finding.reused = finding.reuseChecked ? record.reused : 0;
        finding.reuseGroup = finding.reused > 0 ? record.reuseGroup : 0;
        return finding;
    }

private:
    static constexpr std::size_t ChunkBytes = 64 << 10;

    void NewChunk(std::size_t size) {
        chunks_.reserve(chunks_.size() + 1);
        chunkSizes_.reserve(chunks_.size() + 1);
        char* chunk = secret_ ? static_cast<char*>(AllocateSecretPages(size)) : new char[size];
        chunks_.push_back(chunk);
        chunkSizes_.push_back(size);
        chunkUsed_ = 0;
        bytes_ += size;
    }

    bool secret_;
    std::size_t bytesLimit_;
    std::deque<Record> records_;
    std::vector<char*> chunks_;
    std::vector<std::size_t> chunkSizes_;
    std::size_t chunkUsed_ = 0;
    std::size_t bytes_ = 0;
};

#ifdef QELVO_STRENGTH_ESTIMATOR

// zxcvbn's estimates on a thread of their own, beside the search: a ring of
// passwords (in secret memory, each wiped once estimated) that the auditor
// fills and the thread works through in order. Where no thread can be
// started, each is estimated at once.
class Auditor::Estimator {
public:
    Estimator() : ring_(sizeof(Slot) * EstimatesAhead) {}

    ~Estimator() {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_one();
            thread_.join();
        }
    }

    Estimator(const Estimator&) = delete;
    Estimator& operator=(const Estimator&) = delete;

    // Estimates not yet taken; at most EstimatesAhead.
    std::size_t Outstanding() const { return static_cast<std::size_t>(submitted_ - taken_); }

    // Queues an estimate of what the readers keep of a password; there must
    // be room (Outstanding() below EstimatesAhead).
    void Submit(std::string_view password) {
        if (!started_) {
            // The thread at the first password; failing that, the estimates here.
            started_ = true;
            try {
                thread_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
            }
        }
        Slot& slot = SlotOf(submitted_);
        slot.size = std::min(password.size(), StrengthBytes);
        std::memcpy(slot.bytes, password.data(), slot.size);
        if (!thread_.joinable()) {
            Estimate(slot);
            ++submitted_;
            done_ = submitted_;
            return;
        }
        bool sleeping;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++submitted_;
            sleeping = workerWaiting_;
        }
        if (sleeping) wake_.notify_one();
    }

    // The oldest estimate not yet taken, once done.
    PasswordStrength Take() {
        if (thread_.joinable()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_ <= taken_) {
                takerWaiting_ = true;
                ready_.wait(lock, [this] { return done_ > taken_; });
                takerWaiting_ = false;
            }
        }
        return SlotOf(taken_++).strength;
    }

private:
    struct Slot {
        char bytes[StrengthBytes];
        std::size_t size;
        PasswordStrength strength;
    };

    Slot& SlotOf(std::uint64_t sequence) { return reinterpret_cast<Slot*>(ring_.Data())[sequence % EstimatesAhead]; }

    static void Estimate(Slot& slot) {
        slot.strength = EstimateStrength(std::string_view(slot.bytes, slot.size));
        WipeBytes(slot.bytes, slot.size);
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (done_ == submitted_) {
                if (stopping_) return;
                workerWaiting_ = true;
                wake_.wait(lock, [this] { return stopping_ || done_ < submitted_; });
                workerWaiting_ = false;
                continue;
            }
            const std::uint64_t next = done_;
            lock.unlock();
            Estimate(SlotOf(next));
            lock.lock();
            done_ = next + 1;
            if (takerWaiting_) ready_.notify_one();
        }
    }

    SecretBuffer ring_;
    std::mutex mutex_;
    std::condition_variable wake_, ready_;
    // Counted from the start: queued, estimated, taken (taken <= done <= submitted).
    std::uint64_t submitted_ = 0, done_ = 0, taken_ = 0;
    bool stopping_ = false, workerWaiting_ = false, takerWaiting_ = false;
    bool started_ = false;
    std::thread thread_;
};

bool Auditor::EstimatesStrength() { return true; }

#else

// No estimator in this build: weak is possible by the tick-count test only.
class Auditor::Estimator {
public:
    std::size_t Outstanding() const { return 0; }
    void Submit(std::string_view) {}
    PasswordStrength Take() { return {}; }
};

bool Auditor::EstimatesStrength() { return false; }

#endif

// Judges each entry as the reader hands it on, and counts.
class Auditor::Judge final : public ExportSink {
public:
    Judge(Auditor& auditor, AuditFile& file, std::size_t index) : auditor_(auditor), file_(file), index_(index) {}

    void Entry(const ExportEntry& entry) override {
        // An entry without a name is named by its line.
        if (entry.entry.empty()) lineName_ = FormatText(_("line %s"), {std::to_string(entry.line)});
        AuditFinding finding{};
        finding.file = index_;
        finding.line = entry.line;
        finding.entry = entry.entry.empty() ? std::string_view(lineName_) : entry.entry;
        finding.username = entry.username;
        finding.password = entry.password;
        finding.length = entry.passwordLength;
        finding.history = entry.history;
        finding.judgement = Judged(entry.password, entry.passwordLength);
        if (!entry.alternative.empty()) {
            const PasswordVerdict other = Judged(entry.alternative, entry.alternative.size());
            if (Rank(other.verdict) > Rank(finding.judgement.verdict)) {
                finding.judgement = other;
                finding.password = entry.alternative;
                finding.length = entry.alternative.size();
            }
        }
        if (finding.length == finding.password.size()) finding.classes = ClassesOfText(finding.password);
        auditor_.Hold(finding, file_);
        auditor_.listener_.Judged(file_);
    }

    void Malformed(const Reason& reason) override {
        ++file_.counts.unreadable;
        auditor_.listener_.Malformed(file_, reason);
    }

    void Refused(const Reason& reason) override {
        file_.state = AuditFile::State::Refused;
        file_.reason = reason;
    }

private:
    // A password that was cut is longer than any Qelvo makes: no search.
    PasswordVerdict Judged(std::string_view password, std::uint64_t length) const {
        const AuditSettings& settings = auditor_.settings_;
        if (length != password.size()) return PasswordVerdict{Verdict::Not, 0, false, 0, 0, 0};
        return JudgePassword(password.data(), password.size(), settings.firstTick, settings.lastTick);
    }

    Auditor& auditor_;
    AuditFile& file_;
    std::size_t index_;
    std::string lineName_;
};

Auditor::Auditor(const AuditSettings& settings, AuditListener& listener, std::size_t heldBytesLimit)
    : settings_(settings),
      listener_(listener),
      held_(std::make_unique<Held>(settings.keepPasswords, heldBytesLimit)),
      estimator_(std::make_unique<Estimator>()) {
    try {
        reuse_ = std::make_unique<ReuseFinder>();
    } catch (const std::system_error&) {
        // No random key: reuse is not looked for, and the report says so.
        reuseComplete_ = false;
    }
}

Auditor::~Auditor() = default;

void Auditor::Hold(const AuditFinding& finding, AuditFile& file) {
    const bool hasPassword = finding.length > 0;
    const bool current = !finding.history;
    std::uint64_t hash = 0;
    if (current && hasPassword && reuse_) {
        hash = reuse_->Hash(finding.password, finding.length);
        // Reuse among the entries so far, once the store or the finder is
        // full: those are handed on, the later ones not compared.
        if (!held_->Fits(finding.entry.size() + finding.username.size() + KeptPasswordBytes) ||
            reuse_->Checked() >= ReuseFinder::EntryLimit)
            SettleReuse();
    }
    if (current && hasPassword && !reuse_) reuseComplete_ = false;

    const std::string_view kept = settings_.keepPasswords ? finding.password : std::string_view();
    Record& record = held_->Add(finding, kept);
    record.file = static_cast<std::uint32_t>(finding.file);
    record.line = finding.line;
    record.length = finding.length;
    record.history = finding.history;
    record.classes = static_cast<std::uint8_t>(finding.classes);
    const PasswordVerdict& judgement = finding.judgement;
    record.verdict = judgement.verdict;
    record.makers = static_cast<std::uint32_t>(judgement.makers);
    record.moreMakers = judgement.moreMakers;
    record.firstTick = judgement.firstTick;
    record.firstClassMask = static_cast<std::uint8_t>(judgement.firstClassMask);
    record.chance = judgement.expectedCoincidences;
    record.weak = judgement.verdict == Verdict::Possible;
    record.estimated = hasPassword && EstimatesStrength();
    record.strengthPending = record.estimated;

    AuditCounts& counts = file.counts;
    const Verdict verdict = judgement.verdict;
    if (finding.history) {
        ++counts.former;
        counts.formerMade += verdict == Verdict::Made;
        counts.formerPossible += verdict == Verdict::Possible;
    } else {
        ++counts.entries;
        ++(verdict == Verdict::Made ? counts.made : verdict == Verdict::Possible ? counts.possible : counts.notMade);
    }
    ++entries_;

    if (current && hasPassword && reuse_) {
        reuse_->Add(entries_ - 1, hash);
        record.compared = true;
        ++reuseChecked_;
    }
    if (record.estimated) {
        if (estimator_->Outstanding() == EstimatesAhead) TakeEstimate();
        estimator_->Submit(finding.password);
    } else {
        CountWeak(record);
    }
    if (!reuse_) HandOnReady();
}

void Auditor::CountWeak(const Record& record) {
    if (!record.weak) return;
    AuditCounts& counts = files_[record.file].counts;
    ++(record.history ? counts.formerWeak : counts.weak);
}

void Auditor::TakeEstimate() {
    while (held_->At(estimateAt_ - handedOn_).strengthPending == false) ++estimateAt_;
    Record& record = held_->At(estimateAt_ - handedOn_);
    const PasswordStrength strength = estimator_->Take();
    record.bits = strength.bits;
    record.strengthWeak = strength.weak;
    record.reason = static_cast<std::uint8_t>(strength.reason);
    record.weak = record.weak || strength.weak;
    record.strengthPending = false;
    ++estimateAt_;
    CountWeak(record);
}

void Auditor::SettleReuse() {
    if (!reuse_) return;
    reuse_->Settle();
    std::size_t added = 0;
    for (std::size_t i = 0; i < held_->Size(); ++i) {
        Record& record = held_->At(i);
        if (!record.compared) continue;
        const ReuseFinder::Sharing sharing = reuse_->SharingOf(added++);
        record.reused = static_cast<std::uint32_t>(sharing.sharers - 1);
        record.reuseGroup = sharing.first;
        record.reuseSettled = true;
        if (record.reused > 0) ++files_[record.file].counts.reused;
    }
    reuse_.reset();
    HandOnReady();
}

void Auditor::HandOnReady() {
    while (!held_->Empty() && !held_->Front().strengthPending && !reuse_) {
        const Record& record = held_->Front();
        const AuditFinding finding = held_->Finding(record, handedOn_);
        listener_.Finding(files_[record.file], finding);
        held_->PopFront();
        ++handedOn_;
        estimateAt_ = std::max(estimateAt_, handedOn_);
    }
}

const AuditFile& Auditor::Audit(const std::string& name, InputSource& source) {
    files_.emplace_back();
    AuditFile& file = files_.back();
    file.name = name;
    Judge judge(*this, file, files_.size() - 1);
    ExportReader reader(settings_.format, settings_.column, judge);
    reader.SetNameEncoding(settings_.encoding);
    std::string error;
    if (reader.Read(source, error) == ExportReader::Outcome::Failed) {
        file.state = AuditFile::State::Failed;
        file.error = error;
    }
    file.format = reader.Format();
    // The file's weak passwords all counted before it is done.
    while (estimator_->Outstanding() > 0) TakeEstimate();
    HandOnReady();
    listener_.FileDone(file);
    return file;
}

const AuditFile& Auditor::Unopened(const std::string& name, const std::string& error) {
    files_.emplace_back();
    AuditFile& file = files_.back();
    file.name = name;
    file.state = AuditFile::State::Failed;
    file.error = error;
    listener_.FileDone(file);
    return file;
}

void Auditor::Finish() {
    while (estimator_->Outstanding() > 0) TakeEstimate();
    SettleReuse();
    HandOnReady();
}

void Auditor::HandOnHeld() {
    while (estimator_->Outstanding() > 0) TakeEstimate();
    reuse_.reset();
    reuseComplete_ = false;
    HandOnReady();
}

void Auditor::ForEachHeld(FunctionRef<void(const AuditFile&, const AuditFinding&)> visit) const {
    for (std::size_t i = 0; i < held_->Size(); ++i) {
        const Record& record = held_->At(i);
        visit(files_[record.file], held_->Finding(record, handedOn_ + i));
    }
}

AuditCounts Auditor::Totals() const {
    AuditCounts totals;
    for (const AuditFile& file : files_) totals.Add(file.counts);
    return totals;
}

bool Auditor::AllRead() const {
    for (const AuditFile& file : files_)
        if (file.state != AuditFile::State::Read || file.counts.unreadable != 0) return false;
    return true;
}
