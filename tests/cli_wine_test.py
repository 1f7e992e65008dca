#!/usr/bin/python3
"""qelvo-cli.exe under Wine against the native qelvo-cli built as the Windows
programs are, without the strength estimator (qelvo-cli-without-estimator):
the same arguments and input give the same bytes on standard output and
standard error, and the same exit status, in every mode.

    cli_wine_test.py BUILD_DIR NATIVE_QELVO_CLI [unittest options]

BUILD_DIR is a Windows build; in the 32-bit one the program runs in the
layout of tools/wine32_layout.py, its process under qemu-i386, where every
start costs about a second. So each mode is one start with a large input.
Without NATIVE_QELVO_CLI (an empty argument) the test is skipped (status 77).
The inputs hold what a text-mode stream would change (CR LF, a lone CR,
Ctrl-Z, NUL), and the outputs LF line ends that it would turn into CR LF.
Both programs run in English unless a test says otherwise; in Chinese (the
zh_CN.UTF-8 locale: gettext's choice on Linux, the user's UI language zh-CN
under Wine) they must give the same bytes too.
"""
import io
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from qelvo_wine import WineSession  # noqa: E402

BUILD_DIR = NATIVE = None
session = None
work_dir = None

# One start each: lengths, class sets (the empty one too), counts, the wrap
# of the tick count at 2^32, output beyond one 64 KiB buffer, a bad argument.
GENERATION_CASES = [
    ("length 35, all four classes, across the wrap at 2^32",
     ["--length", "35", "--classes", "dluo", "--tick", "4294966296", "--count", "2000", "--rating"]),
    ("length 3, digits", ["--length", "3", "--classes", "d", "--tick", "0", "--count", "1000", "--rating"]),
    ("no class given: all four", ["--classes", "", "--length", "26", "--tick", "3141592653", "--count", "3000",
                                  "--rating"]),
    ("the defaults, 100000 lines", ["--tick", "1000", "--count", "100000", "--rating"]),
    ("other characters only, without rating", ["--classes", "o", "--length", "12", "--tick", "77", "--count", "500"]),
    ("a length out of range", ["--length", "36"]),
]

# --audit FILE...: a password manager's export (CSV, JSON or XML). Each case is
# (arguments, {file name: contents}); the files are written to the working
# folder of both programs, so that relative names mean the same to both.
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def fixtures(*names):
    contents = {}
    for name in names:
        with open(os.path.join(FIXTURES, name), "rb") as fixture:
            contents[name] = fixture.read()
    return contents


ALL_FIXTURES = ["keepassxc.csv", "keepass.csv", "bitwarden.csv", "bitwarden.json", "chrome.csv", "firefox.csv",
                "1password.csv", "lastpass.csv", "apple.csv", "lines.txt", "1password6.csv", "1password4.csv",
                "dashlane.csv", "roboform.csv", "nordpass.csv", "protonpass.csv", "safeincloud.csv", "enpass.csv",
                "keepassxc-semicolon.csv", "keepassxc-tab.txt", "password-column.csv", "keepassxc.xml",
                "keepass2.xml", "protonpass.json", "gbk-excel.csv", "protonpass-old.csv", "zohovault.csv",
                "zohovault-old.csv"]
# KeePass XML that the reader stops at or cuts short: expat is Debian's
# library on Linux and built from Debian's source for Windows.
XML_HEAD = b'<?xml version="1.0"?>\n<KeePassFile><Root><Group><Name>Root</Name>\n'
XML_ENTRY = b"<Entry><String><Key>Password</Key><Value>%s</Value></String></Entry>\n"
XML_END = b"</Group></Root></KeePassFile>\n"
HOSTILE_XML = {
    "broken.xml": XML_HEAD + XML_ENTRY % b"k47Vabrn_&lt;HEXoYp" + b"<Entry></Strin>\n" + XML_END,
    "inner.xml": XML_HEAD + b'<Entry><String><Key>Password</Key><Value Protected="True">AAAA</Value>' + XML_END,
    "long.xml": XML_HEAD + XML_ENTRY % (b"p" * 300000) + b"<Entry Note='" + b"n" * 70000 + b"'/>" + XML_END,
    "deep.xml": XML_HEAD + b"<Group>" * 1100 + XML_ENTRY % b"pw" + b"</Group>" * 1100 + XML_END,
    "other.xml": b"<feed><entry>E8o1IkMhI4s2</entry></feed>\n",
}


def zipped(members):
    """A zip of the members, deflated, as the managers write their exports."""
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        for name, contents in members.items():
            out.writestr(name, contents)
    return archive.getvalue()


# Zipped exports: the Windows programs read them where they lie, through
# minizip and zlib built from Debian's sources.
ZIPS = {
    "alice.1pux": zipped({"export.attributes": b"{}",
                          "export.data": fixtures("1password-export.data")["1password-export.data"]}),
    "dashlane.zip": zipped({"credentials.csv": fixtures("dashlane.csv")["dashlane.csv"]}),
    "proton.zip": zipped({"Proton Pass/data.json": fixtures("protonpass.json")["protonpass.json"]}),
    "book.xlsx": zipped({"xl/workbook.xml": b"<workbook/>"}),
}
AUDIT_CASES = [
    (ALL_FIXTURES, fixtures(*ALL_FIXTURES)),
    (list(ZIPS), ZIPS),
    (["--json", "--all", "--show-passwords", "--column", "Secret", "column.csv", "missing.csv"],
     fixtures("column.csv")),
    (["--all", "--show-passwords", *HOSTILE_XML], HOSTILE_XML),
    (["--all", "--format", "keeper", "keeper.csv"], fixtures("keeper.csv")),
]


# The locale of each language, for both programs.
LOCALES = {"English": "C.UTF-8", "Chinese": "zh_CN.UTF-8"}


def language_env(env, language):
    env = {name: value for name, value in env.items() if name not in ("LANGUAGE", "LC_MESSAGES")}
    env["LANG"] = env["LC_ALL"] = LOCALES[language]
    return env


def native(args, stdin=b"", language="English"):
    return subprocess.run([NATIVE, *args], input=stdin, capture_output=True, cwd=work_dir, timeout=120,
                          env=language_env(os.environ, language))


def windows(args, stdin=b"", stdin_as_pipe=False, language="English"):
    """Runs qelvo-cli.exe; standard output and error go to files, standard
    input comes from a file or, with stdin_as_pipe, a pipe."""
    program = os.path.join(BUILD_DIR, "cli", "qelvo-cli.exe")
    with tempfile.TemporaryFile() as stdin_file, tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        if stdin_as_pipe:
            feed = dict(input=stdin)
        else:
            stdin_file.write(stdin)
            stdin_file.seek(0)
            feed = dict(stdin=stdin_file)
        result = subprocess.run([session.wine, program, *args], stdout=out, stderr=err,
                                env=language_env(session.env, language), cwd=work_dir, timeout=240, **feed)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"first difference at byte {at}: {a[max(0, at - 20):at + 20]!r} against {b[max(0, at - 20):at + 20]!r}"


class SameBytes(unittest.TestCase):

    def assertSameAsNative(self, name, args, stdin=b"", language="English", **how):
        """One start of qelvo-cli.exe against the native program."""
        expected = native(args, stdin, language)
        got = windows(args, stdin, language=language, **how)
        self.assertEqual(got.returncode, expected.returncode, f"{name}: exit status")
        self.assertTrue(got.stdout == expected.stdout,
                        f"{name}: standard output, {len(got.stdout)} bytes against {len(expected.stdout)}; "
                        + first_difference(got.stdout, expected.stdout))
        self.assertTrue(got.stderr == expected.stderr,
                        f"{name}: standard error {got.stderr[:200]!r} against {expected.stderr[:200]!r}")
        return expected

    def test_generation(self):
        for name, args in GENERATION_CASES:
            with self.subTest(name):
                self.assertSameAsNative("generation, " + name, args)

    def test_rate(self):
        """Passwords of every length and class set, and the lines a text
        stream would change: CR LF, a lone CR, Ctrl-Z, NUL, bytes above
        127, a line longer than the input buffer, no final line end; from a
        file operand and from standard input."""
        lines = []
        for length in ("3", "5", "8", "16", "26", "35"):
            for classes in ("d", "l", "lu", "dlu", "dluo", "o", "do"):
                lines += native(["--length", length, "--classes", classes, "--tick", length + "0" * len(classes),
                                 "--count", "40"]).stdout.splitlines()
        lines += [b"", b"abcdEFGH\r", b"ab\rcd12", b"\0\0\0\0\0\0\0\0", "一般的密码Ab1!".encode("gbk"),
                  "一般的密码Ab1!".encode(), b"12\x1a34abCD", b"x" * 100000 + b"Y1!", b"\r\r\n", b"Zz9!"]
        # Most lines from a file named on the command line, some from a file
        # in UTF-16 (as Notepad saves "Unicode"), the rest from standard input.
        with open(os.path.join(work_dir, "lines.txt"), "wb") as out:
            out.write(b"\n".join(lines[:-12]) + b"\n")
        with open(os.path.join(work_dir, "lines16.txt"), "wb") as out:
            out.write("\r\n".join(["Zz9!abcd", "一般的密码Ab1!", "x" * 70000 + "\U0001F600"]).encode("utf-16"))
        expected = self.assertSameAsNative("--rate", ["--rate", "lines.txt", "lines16.txt", "-"],
                                           b"\n".join(lines[-12:]))
        self.assertEqual(len(set(expected.stdout.splitlines())), 8, "the input gets all eight ratings")

    def test_find(self):
        """Passwords with one maker, with thousands, and none, through a pipe;
        then a file that cannot be opened."""
        def made(*args):
            return native([*args, "--count", "1"]).stdout.rstrip(b"\n")
        with_space = next(p for p in native(["--length", "10", "--classes", "dluo", "--tick", "5", "--count", "500"])
                          .stdout.splitlines() if b" " in p)
        lines = [made("--tick", "1000"), made("--length", "35", "--classes", "dluo", "--tick", "4294967295"),
                 made("--length", "12", "--classes", "o", "--tick", "123456789"),
                 made("--length", "6", "--classes", "d", "--tick", "42"), with_space, b"hunter2",
                 made("--tick", "2000") + b"\r", b"", b"A" * 36, made("--tick", "3000") + b"\x1a",
                 made("--length", "5", "--classes", "l", "--tick", "99")]
        # Then a file that is not there: its error, and status 2.
        expected = self.assertSameAsNative("--find", ["--find", "-", "missing.txt"], b"\n".join(lines),
                                           stdin_as_pipe=True)
        self.assertGreater(expected.stdout.count(b"\n"), 1000, "passwords with many makers")
        self.assertEqual(expected.returncode, 2)

    def test_audit(self):
        if not AUDIT_CASES:
            self.skipTest("no --audit cases yet")
        for args, files in AUDIT_CASES:
            with self.subTest(" ".join(args)):
                for name, contents in files.items():
                    with open(os.path.join(work_dir, name), "wb") as out:
                        out.write(contents)
                self.assertSameAsNative("--audit " + " ".join(args), ["--audit", *args])

    def test_messages_in_both_languages(self):
        """Help, version, usage errors, a file that is not there, and modes
        whose output is the same in both, each in English and in Chinese."""
        with open(os.path.join(work_dir, "ratings.txt"), "wb") as out:
            out.write(b"abcdEFGH\n123\n")
        cases = [("help", ["--help"]), ("version", ["--version"]), ("a bad value", ["--count", "0"]),
                 ("an unknown option", ["--frobnicate"]), ("an ambiguous option", ["--rat"]),
                 ("a missing file", ["--rate", "ratings.txt", "missing.txt"]),
                 ("generation with ratings", ["--tick", "1000", "--count", "50", "--rating"])]
        for language in LOCALES:
            outputs = []
            for name, args in cases:
                with self.subTest(language=language, case=name):
                    outputs.append(self.assertSameAsNative(f"{name} in {language}", args, language=language))
            self.assertTrue(outputs[0].stdout.startswith("用法：".encode() if language == "Chinese" else b"Usage:"),
                            f"--help in {language}: {outputs[0].stdout[:40]!r}")

    def test_a_reader_that_goes_away_ends_it_quietly(self):
        """qelvo-cli.exe -n 1000000 | head -1: as the native program ends by
        SIGPIPE, it ends with nothing on standard error, status 141."""
        program = os.path.join(BUILD_DIR, "cli", "qelvo-cli.exe")
        process = subprocess.Popen([session.wine, program, "-n", "1000000"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=language_env(session.env, "English"), cwd=work_dir)
        first = process.stdout.readline()
        process.stdout.close()
        err = process.stderr.read()
        process.stderr.close()
        self.assertEqual((process.wait(timeout=240), err), (141, b""))
        self.assertEqual(len(first), 9, f"a password and its line end: {first!r}")

    def test_default_tick_is_the_dialogs(self):
        """Without --tick the password comes from GetTickCount: its one
        maker lies between two readings of it in the same Wine."""
        before = session.tick()
        made = windows(["--length", "35", "--classes", "dluo"])
        after = session.tick()
        self.assertEqual(made.returncode, 0)
        found = native(["--find", "--classes", "dluo"], made.stdout.rstrip(b"\r\n") + b"\n").stdout
        ticks = [int(line.split(b"\t")[0]) for line in found.splitlines()]
        self.assertEqual(len(ticks), 1, found)
        self.assertLessEqual((ticks[0] - before) % 2**32, (after - before) % 2**32,
                             f"tick {ticks[0]} outside GetTickCount's {before} to {after}")


def main():
    global BUILD_DIR, NATIVE, session, work_dir
    BUILD_DIR, NATIVE = os.path.abspath(sys.argv[1]), sys.argv[2]
    del sys.argv[1:3]
    if not NATIVE:
        print("skipped: no native qelvo-cli given (configure with -DQELVO_NATIVE_CLI=...)")
        sys.exit(77)
    NATIVE = os.path.abspath(NATIVE)
    if not os.access(NATIVE, os.X_OK):
        sys.exit(f"no native qelvo-cli at {NATIVE}: build it first (cmake --build --preset native)")
    with tempfile.TemporaryDirectory() as scratch, WineSession(BUILD_DIR) as started:
        session, work_dir = started, scratch
        result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
