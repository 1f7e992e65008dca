/* Preloaded into the 32-bit Wine loader run by qemu-i386 (qemu-user 7.2).
 *
 * qemu takes MAP_FIXED_NOREPLACE as a hint only: when the range is taken it
 * maps elsewhere. Wine then keeps reserving its 32-bit address space in ever
 * smaller halves at addresses that all "succeed" somewhere else, and its
 * start-up takes about a minute and a half. Here the flag means what the
 * kernel means by it: a mapping that did not land where it was asked for is
 * undone, and the call fails with EEXIST. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static void *noreplace(void *wanted, void *result, size_t length, int flags) {
    if ((flags & MAP_FIXED_NOREPLACE) && result != MAP_FAILED && result != wanted) {
        munmap(result, length);
        errno = EEXIST;
        return MAP_FAILED;
    }
    return result;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
    static void *(*real)(void *, size_t, int, int, int, off_t);
    if (!real) real = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    return noreplace(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset) {
    static void *(*real)(void *, size_t, int, int, int, off64_t);
    if (!real) real = (void *(*)(void *, size_t, int, int, int, off64_t))dlsym(RTLD_NEXT, "mmap64");
    return noreplace(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

/* qemu hands this process's environment on to what it starts: the 64-bit
 * Wine processes must not get a 32-bit library to preload. */
__attribute__((constructor)) static void forget_preload(void) { unsetenv("LD_PRELOAD"); }
