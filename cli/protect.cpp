#include "protect.h"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

void ProtectSecrets() {
#ifdef __linux__
    // Neither can fail for a process that asks this of itself.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#endif
}
