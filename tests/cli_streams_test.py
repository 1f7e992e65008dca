#!/usr/bin/python3
"""qelvo-cli on real pipes, terminals and files: each answer comes as soon as
its line has arrived, read and write failures are reported with the system's
reason and status 2, in English or in Chinese, and what was found before a
failure is kept; a reader of its output that goes away ends it quietly; the audit's
entries found before memory runs out are printed; a zipped export is read
where it lies as a file, and held from a pipe, alike.

    cli_streams_test.py PATH/TO/qelvo-cli [unittest options]
"""
import fcntl
import os
import pty
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import unittest
import zipfile

PROGRAM = None
WAIT = 20  # seconds before a missing answer counts as never coming

FIND_ANSWER = b"1000\tdlu\tCYwGQknM\n"
FAIR = "一般\n".encode()

# The user's language, whatever the environment the tests run in: English
# (the C locale) or Chinese (gettext's LANGUAGE, which needs no zh_CN locale).
ENGLISH = {name: value for name, value in os.environ.items() if name not in ("LANGUAGE", "LC_MESSAGES", "LANG")}
ENGLISH["LC_ALL"] = "C.UTF-8"
CHINESE = dict(ENGLISH, LANGUAGE="zh_CN")


def read_until(fd, wanted):
    """Reads fd until wanted has arrived; fails after WAIT seconds without it."""
    seen = b""
    while wanted not in seen:
        ready, _, _ = select.select([fd], [], [], WAIT)
        if not ready:
            raise AssertionError(f"waited {WAIT} s for {wanted!r}, got {seen!r}")
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # a terminal's master reports EIO once the program is gone
            chunk = b""
        if not chunk:
            raise AssertionError(f"the output ended before {wanted!r}, got {seen!r}")
        seen += chunk
    return seen


def run(args, env=ENGLISH, **kwargs):
    return subprocess.run([PROGRAM, *args], capture_output=True, timeout=WAIT, env=env, **kwargs)


class AnswersAsLinesArrive(unittest.TestCase):
    def converse(self, mode, first_line, first_answer, non_blocking=False):
        """Writes one line, waits for its answer while the input stays open,
        then the second line; returns the process's end."""
        read_end, write_end = os.pipe()
        if non_blocking:  # a reader that must wait for data itself
            fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        process = subprocess.Popen([PROGRAM, mode], stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=ENGLISH)
        os.close(read_end)
        try:
            os.write(write_end, first_line)
            self.assertEqual(read_until(process.stdout.fileno(), first_answer), first_answer)
            os.write(write_end, b"hunter2\n")
        finally:
            os.close(write_end)
        out, err = process.communicate(timeout=WAIT)
        return process.returncode, out, err

    def test_find_answers_each_line_before_the_next_arrives(self):
        status, out, err = self.converse("--find", b"CYwGQknM\n", FIND_ANSWER)
        self.assertEqual((status, out, err), (0, b"", b""))

    def test_rate_answers_each_line_before_the_next_arrives(self):
        status, out, err = self.converse("--rate", b"abcdEFGH\n", FAIR)
        self.assertEqual((status, out, err), (0, "弱\n".encode(), b""))

    def test_a_non_blocking_pipe_is_waited_for(self):
        status, out, err = self.converse("--find", b"CYwGQknM\n", FIND_ANSWER, non_blocking=True)
        self.assertEqual((status, err), (0, b""))

    def test_a_terminal_gets_each_answer_at_once(self):
        # The program in a session of its own whose controlling terminal is
        # the pty, reading and writing there as at a shell's prompt.
        master, slave = pty.openpty()

        def take_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        process = subprocess.Popen([PROGRAM, "--find"], stdin=slave, stdout=slave, stderr=slave,
                                   preexec_fn=take_terminal, env=ENGLISH)
        os.close(slave)
        try:
            os.write(master, b"CYwGQknM\n")
            read_until(master, FIND_ANSWER.replace(b"\n", b"\r\n"))
            os.write(master, b"X}O#=vA.\n")
            read_until(master, b"\tdluo\tX}O#=vA.\r\n")
        finally:
            os.close(master)  # the terminal hangs up: the program must end, not hang
        process.wait(timeout=WAIT)


# The reasons of the system's failures, in each language: the common ones
# from qelvo-cli's catalogue (the texts its Windows build gives too), the
# others from the C library's, in UTF-8 whatever the locale's character set.
REASONS = {
    "directory": ("Is a directory", "是一个目录"),
    "closed": ("Bad file descriptor", "文件描述符无效"),
    "missing": ("No such file or directory", "文件或目录不存在"),
    "full": ("No space left on device", "设备上没有剩余空间"),
    "loop": ("Too many levels of symbolic links", "符号连接的层数过多"),
    "pipe": ("Broken pipe", "管道已断开"),
}
LANGUAGES = (("English", ENGLISH, 0, "standard input", "write error: "),
             ("Chinese", CHINESE, 1, "标准输入", "写入出错："))


class ReadFailures(unittest.TestCase):
    def test_a_directory_as_input(self):
        for language, env, which, stdin_name, _ in LANGUAGES:
            for mode in ("--find", "--rate"):
                directory = os.open("/", os.O_RDONLY)
                try:
                    result = run([mode], stdin=directory, env=env)
                finally:
                    os.close(directory)
                self.assertEqual(result.returncode, 2, mode)
                self.assertEqual(result.stderr.decode(),
                                 f"qelvo-cli: {stdin_name}: {REASONS['directory'][which]}\n", (language, mode))

    def test_closed_standard_input(self):
        for language, env, which, stdin_name, _ in LANGUAGES:
            result = subprocess.run(f'exec "{PROGRAM}" --rate <&-', shell=True, capture_output=True, timeout=WAIT,
                                    env=env)
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stderr.decode(), f"qelvo-cli: {stdin_name}: {REASONS['closed'][which]}\n",
                             language)

    def test_files_that_cannot_be_read_are_reported_and_the_others_read(self):
        loop = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"qelvo-cli-loop-{os.getpid()}")
        os.symlink(os.path.basename(loop), loop)
        try:
            for language, env, which, _, _ in LANGUAGES:
                result = run(["--find", "/nonexistent/list", "-", "/", loop], input=b"CYwGQknM\n", env=env)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, FIND_ANSWER)
                self.assertEqual(
                    result.stderr.decode(),
                    f"qelvo-cli: /nonexistent/list: {REASONS['missing'][which]}\n"
                    f"qelvo-cli: /: {REASONS['directory'][which]}\n"
                    f"qelvo-cli: {loop}: {REASONS['loop'][which]}\n",
                    language,
                )
        finally:
            os.unlink(loop)


class WriteFailures(unittest.TestCase):
    def test_every_mode_reports_a_full_disk(self):
        for language, env, which, _, write_error in LANGUAGES:
            for args in (["--help"], ["-h"], ["--version"], ["-V"], ["--tick", "1"], ["--rate"], ["--find"]):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([PROGRAM, *args], input=b"CYwGQknM\n", stdout=full,
                                            stderr=subprocess.PIPE, timeout=WAIT, env=env)
                self.assertEqual(result.returncode, 2, args)
                self.assertEqual(result.stderr.decode(), f"qelvo-cli: {write_error}{REASONS['full'][which]}\n",
                                 (language, args))

    def read_first_line_and_close(self, ignore_sigpipe, env):
        """qelvo-cli -n 1000000 | head -1: the reader takes a line and goes."""
        def sigpipe():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)
        process = subprocess.Popen([PROGRAM, "-n", "1000000"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=sigpipe, env=env)
        read_until(process.stdout.fileno(), b"\n")
        process.stdout.close()
        err = process.stderr.read()
        process.stderr.close()
        return process.wait(timeout=WAIT), err

    def test_a_reader_that_goes_away_ends_it_quietly(self):
        # As coreutils do: the default SIGPIPE ends the program, no message.
        self.assertEqual(self.read_first_line_and_close(False, ENGLISH), (-signal.SIGPIPE, b""))

    def test_with_sigpipe_ignored_the_broken_pipe_is_a_write_error(self):
        for language, env, which, _, write_error in LANGUAGES:
            status, err = self.read_first_line_and_close(True, env)
            self.assertEqual((status, err.decode()), (2, f"qelvo-cli: {write_error}{REASONS['pipe'][which]}\n"),
                             language)


class ZippedExports(unittest.TestCase):
    FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "1password-export.data")

    def test_a_1pux_is_audited_alike_from_a_file_and_a_pipe(self):
        with tempfile.TemporaryDirectory() as folder:
            export = os.path.join(folder, "alice.1pux")
            with zipfile.ZipFile(export, "w", zipfile.ZIP_DEFLATED) as archive:
                archive.writestr("export.attributes", '{"version": 3, "description": "1Password Unencrypted Export"}')
                with open(self.FIXTURE, "rb") as data:
                    archive.writestr("export.data", data.read())
                archive.writestr("files/receipt.pdf", b"%PDF-1.4")
            named = run(["--audit", "alice.1pux"], cwd=folder)
            self.assertEqual(named.returncode, 1, named.stderr)
            out = named.stdout.decode()
            self.assertIn("  alice.1pux:22: Personal/Mail (user alice@example.org)\n", out)
            self.assertIn('  alice.1pux:169: Work, "shared"/VPN\n', out)
            # The card and the secure note are no logins: counted apart.
            self.assertIn("alice.1pux: 1Password 1PUX, 5 entries (2 former passwords), 2 non-login records\n"
                          "    skipped\n", out)
            self.assertIn("2 former passwords: 1 made by Qelvo, 1 weak\n", out)
            self.assertNotIn("fjxa10RwMilViB", out)
            # Standard input: from the file (read where it lies) and from a pipe (held).
            with open(export, "rb") as file:
                redirected = run(["--audit"], stdin=file)
            with open(export, "rb") as file:
                piped = run(["--audit"], input=file.read())

            # The same report but for the name, by whose length the report's lines wrap.
            def unwrapped(report):
                return re.sub(r"\n +", " ", report)

            for other in (redirected, piped):
                self.assertEqual(other.returncode, 1, other.stderr)
                self.assertEqual(unwrapped(other.stdout.decode()).replace("standard input", "alice.1pux"),
                                 unwrapped(out))
            # What holds none of the exports read is refused, naming what was looked for.
            workbook = os.path.join(folder, "book.xlsx")
            with zipfile.ZipFile(workbook, "w") as archive:
                archive.writestr("xl/workbook.xml", "<workbook/>")
            refused = run(["--audit", workbook])
            self.assertEqual(refused.returncode, 2)
            self.assertIn("(none of data.json, export.data, credentials.csv, Proton Pass/data.json)",
                          refused.stderr.decode())


class OutOfMemory(unittest.TestCase):
    """Under a range of address-space limits, the audit of a list of Qelvo's
    passwords either ends or runs out of memory; then every entry judged
    before that is printed all the same, and where memory ran out."""

    ENTRIES = 9000  # below the entries a group holds, so all are listed

    @staticmethod
    def limited(mib, args, **kwargs):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (mib << 20, mib << 20))
        return subprocess.run([PROGRAM, *args], capture_output=True, timeout=WAIT * 3, env=ENGLISH,
                              preexec_fn=limit, **kwargs)

    def test_the_entries_found_are_printed_when_memory_runs_out(self):
        # The smallest limit the program starts under (none: a sanitizer's
        # shadow memory wants far more).
        smallest = next((mib for mib in range(2, 65) if self.limited(mib, ["--tick", "1000"]).returncode == 0), None)
        if smallest is None:
            self.skipTest("qelvo-cli does not start under 64 MiB of address space")
        made = run(["--tick", "5000000", "-n", str(self.ENTRIES), "-c", "dluo", "-l", "12"]).stdout
        ran_out = 0
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "made.txt"), "wb") as export:
                export.write(made)
            for mib in range(smallest, smallest + 12):
                result = self.limited(mib, ["--audit", "made.txt"], cwd=folder)
                out = result.stdout.decode()
                listed = [int(n) for n in re.findall(r"^  made\.txt:(\d+): line \d+$", out, re.MULTILINE)]
                if result.returncode == 1:
                    self.assertEqual(listed, list(range(1, self.ENTRIES + 1)), mib)
                    continue
                ran_out += 1
                self.assertEqual(result.returncode, 2, (mib, result.stderr))
                if not out and result.stderr == b"qelvo-cli: out of memory\n":
                    continue  # before its audit began (the C library's locale data took the room), nothing judged
                # At the line the reading had come to, or after the last, when reuse was settled.
                self.assertRegex(result.stderr.decode(), r"^qelvo-cli: made\.txt(:\d+)?: out of memory\n$", mib)
                judged = int(re.search(r"^made\.txt: out of memory after (\d+) entr", out, re.MULTILINE)[1])
                self.assertEqual(listed, list(range(1, judged + 1)), mib)
                # What it comes to, then what was not judged.
                status = "the result is incomplete: see the reasons above.\n"
                if judged:
                    status += "Change the passwords listed.\n"
                self.assertRegex(out, re.escape(status) + r"Not judged: [^\n]*\n[^\n]*\n$", (mib, out[-300:]))
        self.assertGreater(ran_out, 0, "no limit made it run out of memory: raise ENTRIES")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
