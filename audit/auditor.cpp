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
#include <atomic>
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
    notLogins += other.notLogins;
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
    bool namedByLine;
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
        // std::copy, not memcpy: an empty view may have no data at all.
        at = std::copy(finding.entry.begin(), finding.entry.end(), at);
        at = std::copy(finding.username.begin(), finding.username.end(), at);
        std::copy(password.begin(), password.end(), at);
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
        finding.namedByLine = record.namedByLine;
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
// fills and the thread works through in order. An estimate costs about twice
// the search: while the thread is behind, the auditor estimates the next
// passwords itself, so that both cores share the work. Where no thread can
// be started, every estimate is the auditor's.
class Auditor::Estimator {
public:
    // The thread starts at once, before any password is read: a new thread
    // starts with a copy of its creator's registers, which once passwords
    // are read may hold some (the vector registers of a copy or a search),
    // and which it may save on its stack where no wipe of its reaches.
    // Failing a thread, the estimates are the caller's.
    //
    // It is waited for until it runs: each of the two then has waited on a
    // condition and signalled one, so that the C++ library has bound its
    // calls of the system's functions for that (bound lazily, at the first
    // call, by the dynamic linker, which saves the vector registers on the
    // caller's stack where they are, and they may hold pieces of passwords).
    Estimator() : ring_(sizeof(Slot) * EstimatesAhead), threadSpace_(std::make_unique<StrengthWorkspace>()) {
        try {
            thread_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return running_; });
        wake_.notify_one();
    }

    // Whether the next estimate is better made at once, by the caller: the
    // thread has work enough queued, or there is none.
    bool Busy() const { return !thread_.joinable() || submitted_ - done_.load(std::memory_order_relaxed) >= Backlog; }

    ~Estimator() {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
                workerWaiting_ = false;
            }
            wake_.notify_one();
            thread_.join();
        }
    }

    Estimator(const Estimator&) = delete;
    Estimator& operator=(const Estimator&) = delete;

    // Takes what the next estimate needs, when it is made at once
    // (EstimateNow): a workspace of the caller's; throws std::bad_alloc.
    void Prepare(bool now) {
        if (now && !ownSpace_) ownSpace_ = std::make_unique<StrengthWorkspace>();
    }

    // An estimate made at once, by the caller.
    PasswordStrength EstimateNow(std::string_view password) { return ownSpace_->Estimate(password); }

    // Estimates not yet taken; at most EstimatesAhead.
    std::size_t Outstanding() const { return static_cast<std::size_t>(submitted_ - taken_); }

    // Queues an estimate of what the readers keep of a password; there must
    // be room (Outstanding() below EstimatesAhead).
    void Submit(std::string_view password) {
        Slot& slot = SlotOf(submitted_);
        slot.size = std::min(password.size(), StrengthBytes);
        std::copy_n(password.data(), slot.size, slot.bytes);
        if (!thread_.joinable()) {
            Estimate(*threadSpace_, slot);
            ++submitted_;
            done_.store(submitted_, std::memory_order_relaxed);
            return;
        }
        // A sleeping thread is woken for a batch, not for each password: a
        // wake is a system call, and a switch of threads.
        bool wake;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++submitted_;
            wake = workerWaiting_ && submitted_ - done_.load(std::memory_order_relaxed) >= WakeBatch;
            if (wake) workerWaiting_ = false;
        }
        if (wake) wake_.notify_one();
    }

    // Wakes the thread for what is queued, however little: before a read
    // that may wait, so that no password waits in the ring meanwhile.
    void Hurry() {
        if (!thread_.joinable()) return;
        bool wake;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            wake = workerWaiting_ && done_.load(std::memory_order_relaxed) < submitted_;
            if (wake) workerWaiting_ = false;
        }
        if (wake) wake_.notify_one();
    }

    // The oldest estimate not yet taken, once done.
    PasswordStrength Take() {
        if (thread_.joinable()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_.load(std::memory_order_relaxed) <= taken_) {
                if (workerWaiting_) {
                    workerWaiting_ = false;
                    wake_.notify_one();
                }
                takerWaiting_ = true;
                ready_.wait(lock, [this] { return done_.load(std::memory_order_relaxed) > taken_; });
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

    static void Estimate(StrengthWorkspace& space, Slot& slot) {
        slot.strength = space.Estimate(std::string_view(slot.bytes, slot.size));
        WipeBytes(slot.bytes, slot.size);
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const std::uint64_t next = done_.load(std::memory_order_relaxed);
            if (next == submitted_) {
                // zxcvbn's copies of the passwords on this thread's stack,
                // wiped before it waits or ends.
                WipeStackBelow();
                if (stopping_) return;
                workerWaiting_ = true;
                if (!running_) {
                    running_ = true;
                    ready_.notify_one();  // the creator waits for it to run
                }
                wake_.wait(lock, [this] { return stopping_ || !workerWaiting_; });
                workerWaiting_ = false;
                continue;
            }
            lock.unlock();
            Estimate(*threadSpace_, SlotOf(next));
            lock.lock();
            done_.store(next + 1, std::memory_order_relaxed);
            if (takerWaiting_) ready_.notify_one();
        }
    }

    SecretBuffer ring_;
    std::mutex mutex_;
    std::condition_variable wake_, ready_;
    // The thread's queue that makes it busy, and that wakes it.
    static constexpr std::uint64_t Backlog = 64, WakeBatch = 16;
    // Counted from the start: queued, estimated, taken (taken <= done <=
    // submitted); done is written under the lock, and read without it only
    // as a hint (Busy).
    std::uint64_t submitted_ = 0, taken_ = 0;
    std::atomic<std::uint64_t> done_{0};
    bool stopping_ = false, workerWaiting_ = false, takerWaiting_ = false, running_ = false;
    std::unique_ptr<StrengthWorkspace> threadSpace_, ownSpace_;  // the thread's, the caller's
    std::thread thread_;
};

bool Auditor::EstimatesStrength() { return true; }

#else

// No estimator in this build: weak is possible by the tick-count test only.
class Auditor::Estimator {
public:
    bool Busy() const { return false; }
    void Prepare(bool) {}
    void Hurry() {}
    PasswordStrength EstimateNow(std::string_view) { return {}; }
    std::size_t Outstanding() const { return 0; }
    void Submit(std::string_view) {}
    PasswordStrength Take() { return {}; }
};

bool Auditor::EstimatesStrength() { return false; }

#endif

// An input as the reader pulls it, the estimates queued hurried before each
// read, which may wait.
class Auditor::Source final : public InputSource {
public:
    Source(InputSource& source, Estimator& estimator) : source_(source), estimator_(estimator) {}

    long Read(char* buffer, std::size_t size, std::string& error) override {
        estimator_.Hurry();
        return source_.Read(buffer, size, error);
    }

private:
    InputSource& source_;
    Estimator& estimator_;
};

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
        finding.namedByLine = entry.entry.empty();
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

    void NotLogin(std::uint64_t) override { ++file_.counts.notLogins; }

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
    // What may fail for want of memory comes before the finding is held and
    // counted: an entry is either judged whole, or not at all.
    const bool estimated = hasPassword && EstimatesStrength();
    const bool estimateNow = estimated && estimator_->Busy();
    if (estimated) estimator_->Prepare(estimateNow);

    const std::string_view kept = settings_.keepPasswords ? finding.password : std::string_view();
    Record& record = held_->Add(finding, kept);
    record.file = static_cast<std::uint32_t>(finding.file);
    record.line = finding.line;
    record.length = finding.length;
    record.history = finding.history;
    record.namedByLine = finding.namedByLine;
    record.classes = static_cast<std::uint8_t>(finding.classes);
    const PasswordVerdict& judgement = finding.judgement;
    record.verdict = judgement.verdict;
    record.makers = static_cast<std::uint32_t>(judgement.makers);
    record.moreMakers = judgement.moreMakers;
    record.firstTick = judgement.firstTick;
    record.firstClassMask = static_cast<std::uint8_t>(judgement.firstClassMask);
    record.chance = judgement.expectedCoincidences;
    record.weak = judgement.verdict == Verdict::Possible;
    record.estimated = estimated;
    record.strengthPending = estimated;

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
    if (estimateNow) {
        SetStrength(record, estimator_->EstimateNow(finding.password));
    } else if (estimated) {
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
    SetStrength(record, estimator_->Take());
    ++estimateAt_;
}

void Auditor::SetStrength(Record& record, const PasswordStrength& strength) {
    record.bits = strength.bits;
    record.strengthWeak = strength.weak;
    record.reason = static_cast<std::uint8_t>(strength.reason);
    record.weak = record.weak || strength.weak;
    record.strengthPending = false;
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
    Source hurried(source, *estimator_);
    if (reader.Read(hurried, error) == ExportReader::Outcome::Failed) {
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
    // A finding whose estimate memory ran out before is left without one.
    for (std::size_t i = 0; i < held_->Size(); ++i) {
        Record& record = held_->At(i);
        if (!record.strengthPending) continue;
        record.strengthPending = record.estimated = false;
        CountWeak(record);
    }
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
