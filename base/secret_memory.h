// Memory for secrets, such as the passwords read from an export: pages of
// their own, locked against swapping where the system allows it (mlock,
// VirtualLock; best effort, since a limit such as RLIMIT_MEMLOCK or the
// working set's minimum may refuse, and that is no error), left out of core
// dumps on Linux (MADV_DONTDUMP), and wiped when released (explicit_bzero,
// SecureZeroMemory), so that what they held reaches neither the swap, nor a
// core, nor the next user of the memory.
//
// What this does not do: keep out anything that may read the process's
// memory while it runs (a debugger, or any process of the same user or of
// the administrator), nor protect copies made elsewhere: in the kernel's
// pipe and file buffers, in a std::string, on the stack. Each allocation
// takes whole pages (on Windows a 64 KiB stretch of address space); a few
// released ones, up to 1 MiB, are kept for the next allocation of their
// size, so that a buffer made again and again costs no system call. Still,
// secrets belong in a few buffers that are refilled, not in many at once.
#pragma once

#include <cstddef>
#include <new>
#include <string>

// Zeroes count bytes, in a way the compiler cannot leave out.
void WipeBytes(void* bytes, std::size_t count) noexcept;

// Wipes StackWipeBytes of the stack below the caller's frame: where the
// functions it called left their locals, and copies of what they read (the
// registers that the system or the dynamic linker saves there hold the last
// bytes searched or copied). To be called before a wait, such as a read
// from a pipe, so that what was read before lies nowhere while it waits.
constexpr std::size_t StackWipeBytes = 128 * 1024;
void WipeStackBelow() noexcept;
// Takes the stack that the wipes reach, from any frame a program has when it
// wipes (up to 64 KiB below the caller's): called first, before anything is
// allocated, so that should memory run out later, an allocation fails (and
// is reported), never the growth of the stack (a crash).
void TakeStackForWipes() noexcept;

// Zeroed, locked pages for at least size bytes (at least one page), aligned
// to a page; throws std::bad_alloc when there is no memory for them.
void* AllocateSecretPages(std::size_t size);
// Wipes the pages of AllocateSecretPages(size) and releases them: kept for
// reuse as they are, or unlocked and returned to the system.
void ReleaseSecretPages(void* pages, std::size_t size) noexcept;
// The size of a page: what AllocateSecretPages rounds up to.
std::size_t SecretPageSize() noexcept;

template <typename T>
class SecretAllocator {
public:
    using value_type = T;

    SecretAllocator() noexcept = default;
    template <typename U>
    SecretAllocator(const SecretAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateSecretPages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { ReleaseSecretPages(p, n * sizeof(T)); }
};

template <typename T, typename U>
bool operator==(const SecretAllocator<T>&, const SecretAllocator<U>&) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const SecretAllocator<T>&, const SecretAllocator<U>&) noexcept {
    return false;
}

// Text whose allocated bytes are secret pages. A short text (up to 15 bytes
// in libstdc++) lives in the string object itself, where the allocator
// neither locks nor wipes it, and a text that outgrows that space leaves
// its first bytes behind there. MakeSecretString avoids both: it reserves
// room before anything is put in, so that every byte lies in secret pages
// as long as the text is not shrunk (shrink_to_fit) or copied (a copy is
// sized to its text, and may be short again).
using SecretString = std::basic_string<char, std::char_traits<char>, SecretAllocator<char>>;

// An empty SecretString with a page of room.
SecretString MakeSecretString();
// Wipes text's bytes up to its capacity, wherever they lie, and empties it.
void Wipe(SecretString& text) noexcept;
// Wipes only text's size() bytes and empties it: as good as Wipe, and
// cheaper for a large buffer, as long as nothing but appends and
// WipeFilled changed the text since it was made or last wiped whole, since
// nothing past its end was then ever written.
void WipeFilled(SecretString& text) noexcept;

// One fixed region of secret pages, wiped and released with the object.
class SecretBuffer {
public:
    explicit SecretBuffer(std::size_t size) : data_(static_cast<char*>(AllocateSecretPages(size))), size_(size) {}
    ~SecretBuffer() { ReleaseSecretPages(data_, size_); }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    char* Data() { return data_; }
    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    char* data_;
    std::size_t size_;
};

// An object of T in secret pages of its own: built in place, destroyed,
// and its pages wiped and released with the holder. For an object that
// holds secrets in itself (a buffer among its members, a short string's
// bytes), wherever it would otherwise stand: on the stack, or in the heap.
template <typename T>
class SecretObject {
public:
    template <typename... Args>
    explicit SecretObject(Args&&... args) : pages_(sizeof(T)) {
        static_assert(alignof(T) <= 4096, "secret pages are aligned to a page");
        object_ = new (pages_.Data()) T(static_cast<Args&&>(args)...);
    }
    ~SecretObject() { object_->~T(); }
    SecretObject(const SecretObject&) = delete;
    SecretObject& operator=(const SecretObject&) = delete;

    T& operator*() { return *object_; }
    T* operator->() { return object_; }

private:
    SecretBuffer pages_;
    T* object_;
};
