#include "cli/protect.h"

#include <atomic>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

void ProtectSecrets() {
#ifdef __linux__
    // Once is enough: nothing here turns it back (run in-process again and
    // again, as the tests and fuzzers do, it costs nothing more).
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return;
    // Neither can fail for a process that asks this of itself.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#endif
}
