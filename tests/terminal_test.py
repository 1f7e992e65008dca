#!/usr/bin/python3
"""qelvo-cli reading passwords typed at a terminal (a pseudo-terminal here):
it asks for each on standard error, the terminal does not echo what is typed,
each answer comes at once, and the echo is back however the program ends:
at the end of the input, or killed by a signal (Ctrl+C, a hang-up, a
reader of its output gone) or stopped by Ctrl+Z.

    terminal_test.py PATH/TO/qelvo-cli [unittest options]
"""
import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

PROGRAM = None
WAIT = 20  # seconds before a missing answer counts as never coming

ENGLISH = {name: value for name, value in os.environ.items() if name not in ("LANGUAGE", "LC_MESSAGES", "LANG")}
ENGLISH["LC_ALL"] = "C.UTF-8"
CHINESE = dict(ENGLISH, LANGUAGE="zh_CN")
PROMPTS = ((ENGLISH, b"Password: "), (CHINESE, "密码：".encode()))

MADE = b"CYwGQknM"  # tick 1000, digits and letters: made by Qelvo
OTHER = b"hunter2x"


# A shell's job control, for Ctrl+Z: the program in a process group of its
# own, in the foreground, under a parent in the same session (a group
# without one is orphaned, and the system does not stop it). Its process id
# goes to the descriptor of the first argument.
JOB_CONTROL = """
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.close(int(sys.argv[1]))
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[2], sys.argv[2:])
os.write(int(sys.argv[1]), str(pid).encode())
os.close(int(sys.argv[1]))
while True:
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status) or os.WIFSIGNALED(status):
        sys.exit(os.waitstatus_to_exitcode(status) % 256)
"""


class Terminal:
    """The program in a session of its own whose controlling terminal is a
    pty, as at a shell's prompt; everything it shows is kept in seen. With
    job_control, pid is the program's own process, under a parent."""

    def __init__(self, args, env=ENGLISH, stdout=None, job_control=False):
        self.master, self.slave = pty.openpty()

        def take_terminal():
            os.setsid()
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)

        command = [PROGRAM, *args]
        if job_control:
            pid_read, pid_write = os.pipe()
            command = [sys.executable, "-c", JOB_CONTROL, str(pid_write), *command]
        self.process = subprocess.Popen(command, stdin=self.slave, stdout=self.slave if stdout is None else stdout,
                                        stderr=self.slave, preexec_fn=take_terminal, env=env,
                                        pass_fds=[pid_write] if job_control else [])
        self.pid = self.process.pid
        if job_control:
            os.close(pid_write)
            with os.fdopen(pid_read, "rb") as pid:
                self.pid = int(pid.read())
        self.seen = b""
        self.cursor = 0

    def read_until(self, wanted):
        """Reads the terminal until wanted has arrived after what was waited for before."""
        while wanted not in self.seen[self.cursor:]:
            ready, _, _ = select.select([self.master], [], [], WAIT)
            if not ready:
                raise AssertionError(f"waited {WAIT} s for {wanted!r}, got {self.seen[self.cursor:]!r}")
            chunk = os.read(self.master, 4096)
            if not chunk:
                raise AssertionError(f"the terminal closed before {wanted!r}")
            self.seen += chunk
        self.cursor = self.seen.index(wanted, self.cursor) + len(wanted)

    def type(self, text):
        os.write(self.master, text)

    def echoes(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def wait_for_echo(self, wanted):
        """Whether the terminal's echo comes to be wanted within WAIT seconds."""
        deadline = time.monotonic() + WAIT
        while self.echoes() != wanted:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def end(self):
        status = self.process.wait(timeout=WAIT)
        # What it wrote last, until nothing more comes.
        while select.select([self.master], [], [], 0.2)[0]:
            chunk = os.read(self.master, 4096)
            if not chunk:
                break
            self.seen += chunk
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=WAIT)
        os.close(self.master)
        os.close(self.slave)


class TypedPasswords(unittest.TestCase):
    def converse(self, args, env, prompt, lines_and_answers):
        """Types each line after its prompt, waits for its answer; then
        Ctrl+D. Returns the status and all the terminal showed."""
        terminal = Terminal(args, env)
        try:
            for line, answer in lines_and_answers:
                terminal.read_until(prompt)
                self.assertFalse(terminal.echoes())
                terminal.type(line + b"\n")
                if answer:
                    terminal.read_until(answer)
            terminal.read_until(prompt)
            terminal.type(b"\x04")
            status = terminal.end()
            self.assertTrue(terminal.echoes(), "the echo is back at the end")
            return status, terminal.seen
        finally:
            terminal.close()

    def test_rate_asks_and_answers_without_showing_the_password(self):
        for env, prompt in PROMPTS:
            status, seen = self.converse(["--rate"], env, prompt,
                                         [(MADE, "一般\r\n".encode()), (OTHER, "弱\r\n".encode())])
            self.assertEqual(status, 0)
            for password in (MADE, OTHER):
                self.assertNotIn(password, seen)
            # Each answer on the line after its prompt, then the next prompt.
            self.assertEqual(seen, prompt + "\r\n一般\r\n".encode() + prompt + "\r\n弱\r\n".encode() + prompt + b"\r\n")

    def check_one(self, args, env, prompt, typed):
        """Types one password after the prompt, and lines after it, which are
        never read; the program answers and ends by itself. Returns the status
        and all the terminal showed."""
        terminal = Terminal(args, env)
        try:
            terminal.read_until(prompt)
            self.assertFalse(terminal.echoes())
            terminal.type(typed + b"\nsecond line\n")
            status = terminal.end()
            self.assertTrue(terminal.echoes(), "the echo is back at the end")
            return status, terminal.seen
        finally:
            terminal.close()

    def test_audit_checks_one_password(self):
        # Made, weak, neither: the answer in the report's words, its status as
        # the audit's; in JSON, its object and the summary.
        cases = ((MADE, 1, b"Made by Qelvo: ", b'"verdict": "made"'),
                 (b"hunter2", 0, b"Weak: common words or names. Change it.", b'"weak": true'),
                 (b"x7#Kq9!mZ2$vR4", 0, b"Neither made by Qelvo nor weak: ", b'"weak": false, "reused": 0'))
        for typed, status, answer, json in cases:
            for args, wanted in ((["--audit"], answer), (["--audit", "--json"], json)):
                with self.subTest(args=args, typed=typed):
                    got, seen = self.check_one(args, ENGLISH, b"Password: ", typed)
                    self.assertEqual(got, status, seen)
                    self.assertIn(wanted, seen)
                    self.assertNotIn(typed, seen)
                    self.assertNotIn(b"second line", seen)
                    self.assertEqual(seen.count(b"Password: "), 1)
        got, seen = self.check_one(["--audit"], CHINESE, "密码：".encode(), MADE)
        self.assertEqual(got, 1, seen)
        self.assertIn("生成于电脑上次启动后约 1 秒".encode(), seen)

    def test_find_shows_a_password_only_in_its_answer(self):
        # The answer is TICK<TAB>SET<TAB>line: the line is there once, not echoed.
        status, seen = self.converse(["--find"], ENGLISH, b"Password: ", [(MADE, b"1000\tdlu\t" + MADE + b"\r\n")])
        self.assertEqual(status, 0)
        self.assertEqual(seen.count(MADE), 1)


class EchoComesBack(unittest.TestCase):
    def test_when_a_signal_ends_it(self):
        # Ctrl+C and Ctrl+\ as typed; a hang-up and a termination as sent.
        for how, end, ended_by in ((b"\x03", None, signal.SIGINT), (b"\x1c", None, signal.SIGQUIT),
                                   (None, signal.SIGHUP, signal.SIGHUP), (None, signal.SIGTERM, signal.SIGTERM)):
            terminal = Terminal(["--rate"])
            try:
                terminal.read_until(b"Password: ")
                self.assertFalse(terminal.echoes())
                terminal.type(b"abc")  # half a password typed
                if how:
                    terminal.type(how)
                else:
                    terminal.process.send_signal(end)
                self.assertEqual(terminal.process.wait(timeout=WAIT), -ended_by)
                self.assertTrue(terminal.echoes(), ended_by)
                self.assertNotIn(b"abc", terminal.seen)
            finally:
                terminal.close()

    def test_when_the_reader_of_its_output_goes_away(self):
        read_end, write_end = os.pipe()
        terminal = Terminal(["--rate"], stdout=write_end)
        os.close(write_end)
        try:
            terminal.read_until(b"Password: ")
            os.close(read_end)
            terminal.type(MADE + b"\n")  # its answer meets a closed pipe
            self.assertEqual(terminal.process.wait(timeout=WAIT), -signal.SIGPIPE)
            self.assertTrue(terminal.echoes())
        finally:
            terminal.close()

    def test_while_stopped(self):
        terminal = Terminal(["--rate"], job_control=True)
        try:
            terminal.read_until(b"Password: ")
            terminal.type(b"\x1a")  # Ctrl+Z
            self.assertTrue(terminal.wait_for_echo(True), "the echo is back while stopped")
            os.kill(terminal.pid, signal.SIGCONT)
            self.assertTrue(terminal.wait_for_echo(False), "and off again once continued")
            terminal.type(MADE + b"\n")
            terminal.read_until("一般\r\n".encode())
            terminal.type(b"\x04")
            self.assertEqual(terminal.end(), 0)
            self.assertTrue(terminal.echoes())
            self.assertNotIn(MADE, terminal.seen)
        finally:
            terminal.close()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
