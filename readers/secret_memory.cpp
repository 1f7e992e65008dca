#include "secret_memory.h"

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

}  // namespace

void WipeBytes(void* bytes, std::size_t count) noexcept {
#ifdef _WIN32
    SecureZeroMemory(bytes, count);
#else
    explicit_bzero(bytes, count);
#endif
}

std::size_t SecretPageSize() noexcept {
    static const std::size_t size = PageSize();
    return size;
}

void* AllocateSecretPages(std::size_t size) {
    const std::size_t length = PagesFor(size);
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
