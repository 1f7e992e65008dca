#!/usr/bin/python3
"""qelvo-cli on real pipes, terminals and files: each answer comes as soon as
its line has arrived, read and write failures are reported with the system's
reason and status 2, and what was found before a failure is kept.

    cli_streams_test.py PATH/TO/qelvo-cli [unittest options]
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import termios
import unittest

PROGRAM = None
WAIT = 20  # seconds before a missing answer counts as never coming

FIND_ANSWER = b"1000\tdlu\tCYwGQknM\n"
FAIR = "一般\n".encode()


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


def run(args, **kwargs):
    return subprocess.run([PROGRAM, *args], capture_output=True, timeout=WAIT, **kwargs)


class AnswersAsLinesArrive(unittest.TestCase):
    def converse(self, mode, first_line, first_answer, non_blocking=False):
        """Writes one line, waits for its answer while the input stays open,
        then the second line; returns the process's end."""
        read_end, write_end = os.pipe()
        if non_blocking:  # a reader that must wait for data itself
            fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        process = subprocess.Popen([PROGRAM, mode], stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
                                   preexec_fn=take_terminal)
        os.close(slave)
        try:
            os.write(master, b"CYwGQknM\n")
            read_until(master, FIND_ANSWER.replace(b"\n", b"\r\n"))
            os.write(master, b"X}O#=vA.\n")
            read_until(master, b"\tdluo\tX}O#=vA.\r\n")
        finally:
            os.close(master)  # the terminal hangs up: the program must end, not hang
        process.wait(timeout=WAIT)


class ReadFailures(unittest.TestCase):
    def test_a_directory_as_input(self):
        for mode in ("--find", "--rate"):
            directory = os.open("/", os.O_RDONLY)
            try:
                result = run([mode], stdin=directory)
            finally:
                os.close(directory)
            self.assertEqual(result.returncode, 2, mode)
            self.assertEqual(result.stderr, b"qelvo-cli: standard input: Is a directory\n", mode)

    def test_closed_standard_input(self):
        result = subprocess.run(f'exec "{PROGRAM}" --rate <&-', shell=True, capture_output=True, timeout=WAIT)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"qelvo-cli: standard input: Bad file descriptor\n")

    def test_files_that_cannot_be_read_are_reported_and_the_others_read(self):
        result = run(["--find", "/nonexistent/list", "-", "/"], input=b"CYwGQknM\n")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, FIND_ANSWER)
        self.assertEqual(
            result.stderr,
            b"qelvo-cli: /nonexistent/list: No such file or directory\nqelvo-cli: /: Is a directory\n",
        )


class WriteFailures(unittest.TestCase):
    def test_every_mode_reports_a_full_disk(self):
        for args in (["--help"], ["-h"], ["--version"], ["-V"], ["--tick", "1"], ["--rate"], ["--find"]):
            with open("/dev/full", "wb") as full:
                result = subprocess.run([PROGRAM, *args], input=b"CYwGQknM\n", stdout=full, stderr=subprocess.PIPE,
                                        timeout=WAIT)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stderr, b"qelvo-cli: write error: No space left on device\n", args)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
