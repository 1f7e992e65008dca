#include "base/secret_memory.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

std::size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// size rounded up to whole pages, at least one.
std::size_t PagesFor(std::size_t size) {
    const std::size_t page = SecretPageSize();
    if (size == 0) return page;
    if (size > static_cast<std::size_t>(-1) - (page - 1)) throw std::bad_alloc();
    return (size + page - 1) / page * page;
}

// Released regions, wiped, still locked and left out of cores, kept for the
// next allocation of the same length: a buffer made and released again and
// again (a run of qelvo-cli in-process, a string per record) then costs
// neither system calls nor fresh pages, whose first touch is what costs
// most. At most a few, and 1 MiB in all.
class RegionPool {
public:
    void* Take(std::size_t length) {
        Guard guard(lock_);
        for (std::size_t i = count_; i-- > 0;) {  // the last kept first: its pages are the likeliest cached
            if (regions_[i].length == length) {
                void* pages = regions_[i].pages;
                regions_[i] = regions_[--count_];
                bytes_ -= length;
                return pages;
            }
        }
        return nullptr;
    }
    bool Keep(void* pages, std::size_t length) {
        Guard guard(lock_);
        if (count_ == MaxRegions || bytes_ + length > MaxBytes) return false;
        regions_[count_++] = {pages, length};
        bytes_ += length;
        return true;
    }

private:
    static constexpr std::size_t MaxRegions = 16;
    static constexpr std::size_t MaxBytes = 1 << 20;
    struct Region {
        void* pages;
        std::size_t length;
    };
    // A spin lock: held for a few instructions, and needs no thread library.
    class Guard {
    public:
        explicit Guard(std::atomic_flag& lock) : lock_(lock) {
            while (lock_.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Guard() { lock_.clear(std::memory_order_release); }

    private:
        std::atomic_flag& lock_;
    };

    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    Region regions_[MaxRegions] = {};
    std::size_t count_ = 0, bytes_ = 0;
};

RegionPool released;

}  // namespace

void WipeBytes(void* bytes, std::size_t count) noexcept {
#ifdef _WIN32
    SecureZeroMemory(bytes, count);
#else
    explicit_bzero(bytes, count);
#endif
}

// Not inlined, so that its array lies below the caller's frame.
[[gnu::noinline]] void WipeStackBelow() noexcept {
    char dead[StackWipeBytes];
    WipeBytes(dead, sizeof dead);
}

[[gnu::noinline]] void TakeStackForWipes() noexcept {
    char taken[StackWipeBytes + 64 * 1024];
    WipeBytes(taken, sizeof taken);
}

std::size_t SecretPageSize() noexcept {
    static const std::size_t size = PageSize();
    return size;
}

void* AllocateSecretPages(std::size_t size) {
    const std::size_t length = PagesFor(size);
    if (void* pages = released.Take(length)) return pages;
#ifdef _WIN32
    void* pages = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages) throw std::bad_alloc();
    VirtualLock(pages, length);  // best effort: limited by the working set's minimum
#else
    void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    // Both best effort: mlock is limited by RLIMIT_MEMLOCK, and a kernel
    // older than 3.4 knows no MADV_DONTDUMP.
    madvise(pages, length, MADV_DONTDUMP);
    mlock(pages, length);
#endif
    return pages;
}

void ReleaseSecretPages(void* pages, std::size_t size) noexcept {
    const std::size_t length = PagesFor(size);
    WipeBytes(pages, length);
    if (released.Keep(pages, length)) return;
#ifdef _WIN32
    VirtualUnlock(pages, length);
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, length);  // which unlocks them too
#endif
}

SecretString MakeSecretString() {
    SecretString text;
    text.reserve(SecretPageSize() - 1);  // the page, less the string's closing null
    return text;
}

void Wipe(SecretString& text) noexcept {
    WipeBytes(text.data(), text.capacity());
    text.clear();
}

void WipeFilled(SecretString& text) noexcept {
    WipeBytes(text.data(), text.size());
    text.clear();
}
