#!/usr/bin/python3
"""qelvo-cli keeps the passwords it reads (--audit, --find, --rate) from a
core dump and from other processes of its user: killed by SIGABRT while it
waits for more of an export, with core dumps allowed, it leaves no core, its
memory (/proc/PID/mem) cannot be read by another process of its user, and
its buffers are locked in memory and marked to be left out of any core.

Run as root, it also reads the memory of qelvo-cli (as only root can) once
it has read five passwords and a sixth, Qelvo's, in each format (CSV,
Bitwarden JSON, KeePass XML, one a line), and waits for more: none of the
five may be left anywhere in it, neither in its secret buffers (which are
wiped after use) nor in ordinary memory, the stack included.

The same program generating passwords, which reads none and so does not
protect itself, is the control: killed the same way, it must leave a core,
and its memory must be readable; else the system leaves no core here (a
core_pattern that pipes to a handler, a sanitizer that turns cores off) and
the test is skipped (exit status 77).

Run as root, the programs run as nobody, and so does the process that tries
to read their memory: root itself passes every access check (CAP_SYS_PTRACE)
and can read any process, which no program can prevent. For the same reason
the locked and left-out memory is checked only where /proc/PID/smaps of the
protected process can be read, that is by root.

    secrets_test.py PATH/TO/qelvo-cli
"""
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = None
WAIT = 20  # seconds before a missing answer counts as never coming
NOBODY = 65534
AS_ROOT = os.geteuid() == 0
BUFFERS_KIB = 2 * 64  # the read buffer and the output buffer

HEADER = b'"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"\n'


def export_record(title, password):
    return b'"Root","%s","alice","%s","","","","0","",""\n' % (title, password)


# Each mode that reads passwords: its arguments besides the input, what it
# is fed (and then waits for more), and the answer that shows it read all of
# that, or None when it answers only at the end of the input (the audit, which
# knows which passwords are reused only then): see waiting_for_more. The last
# password is one Qelvo made (tick 1000, or the fixture's).
PASSWORDS = [b"Unguessable-%02d-x!Q" % n for n in range(49)]
MODES = [
    (["--audit", "--json"], HEADER + b"".join(export_record(b"Entry %d" % n, p) for n, p in enumerate(PASSWORDS)) +
     export_record(b"Mail", b"6vEQge7p7P7U"), None),
    (["--find"], b"".join(p + b"\n" for p in PASSWORDS) + b"CYwGQknM\n", b"1000\tdlu\tCYwGQknM\n"),
    (["--rate"], b"".join(p + b"\n" for p in PASSWORDS) + b"CYwGQknM\n", "非常安全\n一般\n".encode()),
]


# Five passwords, then one Qelvo made (tick 3141592653); in each format the
# audit reads.
LEFT_BEHIND = [b"Vq7-Left%d-Zr9xKw2mTd4" % n for n in range(5)]
MADE = b"6vEQge7p7P7U"


def keepassxc_csv(passwords):
    return HEADER + b"".join(export_record(b"Entry %d" % n, p) for n, p in enumerate(passwords))


def bitwarden_json(passwords):
    item = b'{"type": 1, "name": "Entry %d", "login": {"username": "alice", "password": "%s"}},\n'
    return b'{"encrypted": false, "items": [\n' + b"".join(item % (n, p) for n, p in enumerate(passwords))


def keepass_xml(passwords):
    entry = (b"<Entry><String><Key>Title</Key><Value>Entry %d</Value></String><String><Key>Password</Key>"
             b"<Value>%s</Value></String></Entry>\n")
    return (b'<?xml version="1.0" encoding="utf-8"?>\n<KeePassFile><Root><Group><Name>Root</Name>\n' +
            b"".join(entry % (n, p) for n, p in enumerate(passwords)))


def keepass_xml_named_last(passwords):
    """The group's Name after its entries: they are held until it comes."""
    head = keepass_xml(passwords).replace(b"<Group><Name>Root</Name>\n", b"<Group>\n")
    return head + b"<Name>Root</Name>\n"


def lines(passwords):
    return b"".join(p + b"\n" for p in passwords)


FORMATS = [("csv", keepassxc_csv), ("bitwarden json", bitwarden_json), ("keepass xml", keepass_xml),
           ("keepass xml named last", keepass_xml_named_last), ("lines", lines)]


def passwords_in_memory(pid, passwords):
    """The passwords found in any readable mapping of process PID."""
    found = set()
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(address, 16) for address in fields[0].split("-"))
            if not fields[1].startswith("r") or fields[-1] in ("[vvar]", "[vsyscall]"):
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            found.update(p for p in passwords if p in data)
    return found


def allow_core_and_drop_root():
    """In the child: core dumps allowed, as `ulimit -c unlimited` does; as
    root, enough locked memory for the buffers, and then the user nobody."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    if AS_ROOT:
        resource.setrlimit(resource.RLIMIT_MEMLOCK, (8 << 20, 8 << 20))
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


def start(args, folder, **kwargs):
    return subprocess.Popen([PROGRAM, *args], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=allow_core_and_drop_root, **kwargs)


def read_until(fd, wanted):
    seen = b""
    while wanted not in seen:
        ready, _, _ = select.select([fd], [], [], WAIT)
        if not ready:
            raise AssertionError(f"waited {WAIT} s for {wanted!r}, got {seen!r}")
        chunk = os.read(fd, 65536)
        if not chunk:
            raise AssertionError(f"the output ended before {wanted!r}, got {seen!r}")
        seen += chunk
    return seen


# Run as the programs' user: reads 16 bytes of the first readable mapping of
# process PID through /proc/PID/mem; prints "read" or the error.
READER = r"""
import sys
pid = sys.argv[1]
try:
    with open(f"/proc/{pid}/maps") as maps:
        start = next(int(line.split("-")[0], 16) for line in maps if line.split()[1].startswith("r"))
    with open(f"/proc/{pid}/mem", "rb") as mem:
        mem.seek(start)
        mem.read(16)
    print("read")
except OSError as error:
    print(type(error).__name__, error.strerror)
"""


def read_memory_of(pid):
    preexec = allow_core_and_drop_root if AS_ROOT else None
    result = subprocess.run([sys.executable, "-c", READER, str(pid)], capture_output=True, text=True, timeout=WAIT,
                            preexec_fn=preexec)
    return result.stdout.strip() or result.stderr.strip()


def waiting_for_more(process, writer):
    """Waits until the program has taken everything written into the FIFO
    (none of it is left in the pipe) and each of its threads sleeps, the
    reading one waiting for more, a few looks in a row."""
    deadline = time.monotonic() + WAIT
    settled = 0
    while settled < 5:
        if process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"the program did not come to wait for more input: {process.communicate()}")
        unread = struct.unpack("i", fcntl.ioctl(writer, termios.FIONREAD, b"\0" * 4))[0]
        states = []
        for task in os.listdir(f"/proc/{process.pid}/task"):
            try:
                with open(f"/proc/{process.pid}/task/{task}/stat") as stat:
                    states.append(stat.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                pass
        settled = settled + 1 if unread == 0 and states and all(state == "S" for state in states) else 0
        time.sleep(0.02)


def open_writer(fifo, process):
    """Opens the FIFO for writing once the program has opened it to read."""
    deadline = time.monotonic() + WAIT
    while True:
        try:
            writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(writer, True)
            return writer
        except OSError as error:  # ENXIO: no reader yet
            if process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the program never opened {fifo}: {error}, {process.communicate()}") from None
            time.sleep(0.01)


def cores_in(folder):
    return [name for name in os.listdir(folder) if name.startswith("core")]


def kill_and_wait(process):
    process.send_signal(signal.SIGABRT)
    process.communicate(timeout=WAIT)
    return process.returncode


def locked_and_left_out_kib(pid):
    """The KiB of the mappings that are both locked (lo) and left out of
    cores (dd), from /proc/PID/smaps; None when it cannot be read."""
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            text = smaps.read()
    except OSError:
        return None
    total = 0
    for mapping in re.split(r"\n(?=[0-9a-f]+-[0-9a-f]+ )", text):
        size = re.search(r"^Size:\s+(\d+) kB", mapping, re.M)
        flags = re.search(r"^VmFlags:(.*)$", mapping, re.M)
        if size and flags and {"lo", "dd"} <= set(flags.group(1).split()):
            total += int(size.group(1))
    return total


def locked_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"^VmLck:\s+(\d+) kB", status.read(), re.M).group(1))


class Setting:
    """What the control showed this system allows."""
    scratch = None
    memory_readable = False
    # Whether RLIMIT_MEMLOCK lets the buffers be locked (root raises it).
    memory_lockable = AS_ROOT or resource.getrlimit(resource.RLIMIT_MEMLOCK)[0] >= 4 * BUFFERS_KIB * 1024


def check_control():
    """The unprotected program leaves a core and can be read; returns a
    reason to skip, or None."""
    folder = os.path.join(Setting.scratch, "control")
    os.mkdir(folder)
    os.chmod(folder, 0o777)
    process = start(["--tick", "0", "--count", "4294967296"], folder)  # blocks once the pipe is full
    read_until(process.stdout.fileno(), b"\n")
    Setting.memory_readable = read_memory_of(process.pid) == "read"
    if not Setting.memory_readable:
        print(f"note: another process of its user cannot read even the control's memory here "
              f"({read_memory_of(process.pid)}); that check is left out")
    status = kill_and_wait(process)
    if status != -signal.SIGABRT:
        return f"the control ended with status {status}, not by SIGABRT"
    if not cores_in(folder):
        with open("/proc/sys/kernel/core_pattern") as pattern:
            return (f"a process that may dump core left none here (kernel.core_pattern = {pattern.read().strip()!r}, "
                    f"RLIMIT_CORE {resource.getrlimit(resource.RLIMIT_CORE)})")
    print(f"control: the generating program, killed by SIGABRT, left {', '.join(cores_in(folder))}")
    return None


class ProtectedWhileReadingPasswords(unittest.TestCase):
    def test_no_core_and_no_reading_while_waiting_for_more_input(self):
        for args, fed, answer in MODES:
            with self.subTest(mode=args[0]):
                folder = os.path.join(Setting.scratch, args[0].lstrip("-"))
                os.mkdir(folder)
                os.chmod(folder, 0o777)
                fifo = os.path.join(folder, "export")
                os.mkfifo(fifo)
                os.chmod(fifo, 0o666)
                process = start([*args, fifo], folder)
                writer = open_writer(fifo, process)
                try:
                    os.write(writer, fed)
                    if answer is None:
                        waiting_for_more(process, writer)
                    else:
                        read_until(process.stdout.fileno(), answer)
                    # Everything fed is read, and the program waits for more.
                    seen, wanted = {}, {}
                    if Setting.memory_readable:
                        seen["memory read by its user"] = read_memory_of(process.pid)
                        wanted["memory read by its user"] = "PermissionError Permission denied"
                    if Setting.memory_lockable:
                        seen["buffers locked (VmLck)"] = locked_kib(process.pid) >= BUFFERS_KIB
                        wanted["buffers locked (VmLck)"] = True
                    left_out = locked_and_left_out_kib(process.pid)
                    if left_out is not None:
                        seen["buffers locked and left out of cores (smaps)"] = left_out >= BUFFERS_KIB
                        wanted["buffers locked and left out of cores (smaps)"] = True
                    seen["status"] = kill_and_wait(process)
                    wanted["status"] = -signal.SIGABRT
                finally:
                    os.close(writer)
                    if process.poll() is None:
                        process.kill()
                        process.communicate()
                seen["cores"] = cores_in(folder)
                wanted["cores"] = []
                self.assertEqual(seen, wanted)


@unittest.skipUnless(AS_ROOT, "only root can read the memory of qelvo-cli")
class NoPasswordLeftBehind(unittest.TestCase):
    def test_none_of_five_passwords_in_memory_while_waiting_for_more_input(self):
        for name, export in FORMATS:
            with self.subTest(format=name):
                folder = os.path.join(Setting.scratch, "left-" + name.replace(" ", "-"))
                os.mkdir(folder)
                os.chmod(folder, 0o777)
                fifo = os.path.join(folder, "export")
                os.mkfifo(fifo)
                os.chmod(fifo, 0o666)
                process = start(["--audit", "--json", fifo], folder)
                writer = open_writer(fifo, process)
                try:
                    os.write(writer, export(LEFT_BEHIND + [MADE]))
                    waiting_for_more(process, writer)
                    found = passwords_in_memory(process.pid, LEFT_BEHIND)
                finally:
                    os.close(writer)
                    process.kill()
                    process.communicate()
                self.assertEqual(f"{len(found)} of {len(LEFT_BEHIND)}", f"0 of {len(LEFT_BEHIND)}")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    Setting.scratch = tempfile.mkdtemp(prefix="qelvo-secrets-")
    try:
        os.chmod(Setting.scratch, 0o755)
        if not Setting.memory_lockable:
            print(f"note: RLIMIT_MEMLOCK {resource.getrlimit(resource.RLIMIT_MEMLOCK)} is too small to lock the "
                  "buffers; their locking is not checked")
        reason = check_control()
        if reason:
            print(f"SKIP: {reason}")
            sys.exit(77)
        result = unittest.main(exit=False).result
        sys.exit(0 if result.wasSuccessful() else 1)
    finally:
        shutil.rmtree(Setting.scratch, ignore_errors=True)
