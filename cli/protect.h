// Keeps the passwords qelvo-cli reads from reaching a core dump or another
// process of the same user.
#pragma once

// Called before the first byte of an input is read, in the modes that read
// passwords (--rate, --find, --audit).
//
// On Linux the process stops being dumpable (PR_SET_DUMPABLE 0): it leaves
// no core, and only a process with CAP_SYS_PTRACE (root) may attach to it or
// read its memory (/proc/PID/mem); and its core size limit drops to 0, which
// a core handler such as systemd-coredump honours where the kernel is set to
// dump such processes anyway (fs.suid_dumpable=2). Root can still read
// everything, and nothing can be done about that.
//
// On Windows nothing: a process cannot turn crash dumps off for itself
// (Windows Error Reporting's local dumps are set for the whole system), and
// any process of the same user may open it and read its memory. There only
// the locking and wiping of the secret memory (secret_memory.h) apply.
void ProtectSecrets();
