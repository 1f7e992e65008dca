/* Preloaded into the 32-bit Wine loader run by qemu-i386 (qemu-user 7.2).
 *
 * qemu delivers SIGSEGV, SIGFPE, SIGILL, SIGTRAP and SIGBUS with the trap
 * number in the signal context set to -1. Wine's handlers decide by that
 * number what the fault was: with -1 a page fault is reported as
 * "unexpected trap -1" and raised as an illegal instruction, so no
 * __try/__except for access violations (IsBadReadPtr and the like) ever
 * catches it. The handlers Wine installs through sigaction are wrapped here;
 * the wrapper fills in the x86 trap number that the signal and its code
 * stand for, then calls Wine's handler. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <ucontext.h>

enum {
    DIVIDE = 0,
    DEBUG = 1,
    BREAKPOINT = 3,
    OVERFLOW = 4,
    INVALID_OPCODE = 6,
    PROTECTION = 13,
    PAGE_FAULT = 14,
    FPU_ERROR = 16,
    ALIGNMENT = 17
};

typedef void (*handler_t)(int, siginfo_t *, void *);
static handler_t handlers[_NSIG];

static int trap_number(int signal, int code) {
    switch (signal) {
        case SIGSEGV: return code == SI_KERNEL ? PROTECTION : PAGE_FAULT;
        case SIGFPE: return code == FPE_INTDIV ? DIVIDE : code == FPE_INTOVF ? OVERFLOW : FPU_ERROR;
        case SIGILL: return INVALID_OPCODE;
        case SIGTRAP: return code == TRAP_BRKPT || code == SI_KERNEL ? BREAKPOINT : DEBUG;
        case SIGBUS: return ALIGNMENT;
        default: return -1;
    }
}

static void wrapper(int signal, siginfo_t *info, void *context) {
    greg_t *trapno = &((ucontext_t *)context)->uc_mcontext.gregs[REG_TRAPNO];
    if (*trapno == -1) *trapno = trap_number(signal, info->si_code);
    handlers[signal](signal, info, context);
}

static int wrapped(int signal) {
    return signal == SIGSEGV || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP || signal == SIGBUS;
}

int sigaction(int signal, const struct sigaction *action, struct sigaction *old) {
    static int (*real)(int, const struct sigaction *, struct sigaction *);
    if (!real) real = (int (*)(int, const struct sigaction *, struct sigaction *))dlsym(RTLD_NEXT, "sigaction");
    if (signal <= 0 || signal >= _NSIG || !wrapped(signal)) return real(signal, action, old);

    struct sigaction replacement;
    const struct sigaction *given = action;
    handler_t previous = handlers[signal];
    if (action && (action->sa_flags & SA_SIGINFO)) {
        handlers[signal] = action->sa_sigaction; /* before the wrapper can run */
        replacement = *action;
        replacement.sa_sigaction = wrapper;
        given = &replacement;
    }
    int result = real(signal, given, old);
    if (result != 0)
        handlers[signal] = previous;
    else if (old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == wrapper)
        old->sa_sigaction = previous; /* the caller sees its own handler */
    return result;
}

/* qemu hands this process's environment on to what it starts: the 64-bit
 * Wine processes must not get a 32-bit library to preload. */
__attribute__((constructor)) static void forget_preload(void) { unsetenv("LD_PRELOAD"); }
