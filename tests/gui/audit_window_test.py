#!/usr/bin/python3
"""qelvo-audit.exe under Wine on a virtual X display, driven as a user drives
it: exports opened by argument, through the Open dialog and by a drop; the
list and the copied report held against the native qelvo-cli's audit of the
same files (its JSON verdicts, and its summary and reasons word for word);
a table of files each against the status line (never an all-clear that was
not earned), the counts, and words without options or pipelines; no
password in the window or the copy; a cancel mid-way through a large
export while the window keeps answering; the keyboard; both languages; a
change of DPI. What X cannot see is read by the Wine-side probe.

    audit_window_test.py BUILD_DIR NATIVE_QELVO_CLI [unittest options]

Without NATIVE_QELVO_CLI (an empty argument) the test is skipped (status 77).
"""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from qelvo_wine import LOCALE, Dialog, WineSession, bytes_of, hex_of, resource_ids, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
PROGRAM = os.path.join("audit_window", "qelvo-audit.exe")
IDS = resource_ids(os.path.join(ROOT, "audit_window", "resource.h"))
OPEN, COPY, STOP, STATUS, PROGRESS, LIST, SUMMARY, FILES, ADVICE, CHECK_FIELD, CHECK, CHECK_ANSWER = (
    IDS[name] for name in ("IDC_OPEN", "IDC_COPY", "IDC_STOP", "IDC_STATUS", "IDC_PROGRESS", "IDC_LIST",
                           "IDC_SUMMARY", "IDC_FILES", "IDC_ADVICE", "IDC_CHECK_FIELD", "IDC_CHECK",
                           "IDC_CHECK_ANSWER"))
CLOSE = 2  # IDCANCEL
PROGRESS_STEPS = 1000
ENGLISH, CHINESE = "en_US.UTF-8", "zh_CN.UTF-8"
UI_LANGUAGES = {ENGLISH: 0x0409, CHINESE: 0x0804}

BUILD_DIR = NATIVE = None
sessions = {}
work_dir = None

# One strong password in three entries, one Qelvo made (tick 1000) in two,
# a weak one in two: each in its first group, the others' reuse beside it.
REUSED = (b"name,url,username,password,note\n"
          b"Mail,https://m.example,ann,Vk3-q9Lr#Wz2,\nBank,https://b.example,ann,Vk3-q9Lr#Wz2,\n"
          b"Forum,https://f.example,ann,Vk3-q9Lr#Wz2,\nShop,https://s.example,bo,CYwGQknM,\n"
          b"Games,https://g.example,bo,CYwGQknM,\nPin,https://p.example,cy,123456,\n"
          b"Door,https://d.example,cy,123456,\nAlone,https://a.example,cy,Tq8=Hx2!Mn5v,\n")

# The files of one audit, in the order given, each from a fixture, from
# bytes, a folder, or nothing: every format qelvo-cli reads, a name in
# Chinese, a CSV whose columns name no password, a KeePass database, a
# folder and a missing file.
KDBX = bytes.fromhex("03d9a29a67fb4bb5") + bytes(range(256))
EXPORTS = [(name, ("fixture", name)) for name in (
    "keepassxc.csv", "keepass.csv", "bitwarden.csv", "bitwarden.json", "chrome.csv", "firefox.csv",
    "1password.csv", "lastpass.csv", "apple.csv", "lines.txt")] + [
    ("导出的密码.csv", ("fixture", "keepassxc.csv")),
    ("column.csv", ("fixture", "column.csv")),
    ("vault.kdbx", ("bytes", KDBX)),
    ("文件夹", ("folder", None)),
    ("missing.csv", ("missing", None)),
    ("reused.csv", ("bytes", REUSED)),
]
# The groups the window lists, in its order, and what its first column says
# of a row in each (a former password's also whether Qelvo made it).
MADE, WEAK, REUSED_GROUP, FORMER = range(4)
KIND_OF = {MADE: "current, made by Qelvo", WEAK: "current, weak", REUSED_GROUP: "current, reused",
           (FORMER, True): "former, made by Qelvo", (FORMER, False): "former, weak"}


def window_group(verdict):
    """The group the window lists an entry of qelvo-cli --audit --json in,
    or None. These builds have no strength estimator: weak is possible by
    the tick-count test only, whatever the native program's estimate says."""
    made, possible = verdict["verdict"] == "made", verdict["verdict"] == "possible"
    if verdict["history"]:
        return FORMER if made or possible else None
    return MADE if made else WEAK if possible else REUSED_GROUP if verdict["reused"] else None


# The files of the table of single audits, beside EXPORTS.
TABLE_FILES = [
    ("empty.csv", ("bytes", b"")),
    ("encrypted.json", ("bytes", b'{"encrypted": true, "passwordProtected": true, "salt": "c2FsdA==", '
                                 b'"kdfType": 0, "kdfIterations": 600000, "encKeyValidation_DO_NOT_EDIT": '
                                 b'"2.x|y|z", "data": "2.a|b|c"}')),
    ("clean.csv", ("bytes", b"name,url,username,password,note\nShop,https://s.example,bob,Gd8q2Lx7vPq9,\n")),
    ("common.txt", ("bytes", b"hunter2\nzhangwei1988\n")),  # weak by zxcvbn only, which these builds lack
    ("keepass2.xml", ("fixture", "keepass2.xml")),  # a current and a former password of one entry
]


def setUpModule():
    global work_dir
    work_dir = tempfile.mkdtemp(prefix="audit-window-", dir=BUILD_DIR)  # where Wine sees it, as Z:
    for name, (kind, source) in EXPORTS + TABLE_FILES:
        path = os.path.join(work_dir, name)
        if kind == "fixture":
            shutil.copyfile(os.path.join(FIXTURES, source), path)
        elif kind == "bytes":
            with open(path, "wb") as out:
                out.write(source)
        elif kind == "folder":
            os.mkdir(path)


def tearDownModule():
    for session in sessions.values():
        session.stop()
    if work_dir:
        shutil.rmtree(work_dir, ignore_errors=True)


def session_for(locale):
    """The Wine session in that locale; one runs at a time, as each has the
    prefix's Wine to itself."""
    if locale not in sessions:
        for other in list(sessions):
            sessions.pop(other).stop()
        session = WineSession(BUILD_DIR, program=PROGRAM, locale=locale)
        session.start()
        sessions[locale] = session
    return sessions[locale]


def windows_path(name):
    return WineSession.windows_path(os.path.join(work_dir, name))


# -- what the window must show, from the native qelvo-cli and the catalogue

def printable(text):
    """A name as qelvo-cli prints it: control characters (C0, DEL, C1) as
    escapes, every other character as it is."""
    escapes = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}

    def escaped(c):
        if c in escapes:
            return escapes[c]
        if ord(c) < 0x20 or ord(c) == 0x7F:
            return f"\\x{ord(c):02x}"
        return f"\\u{ord(c):04x}" if 0x80 <= ord(c) < 0xA0 else c
    return "".join(escaped(c) for c in text)


def native(names, *options, locale=LOCALE):
    return subprocess.run([NATIVE, "--audit", *options, "--", *names], cwd=work_dir, capture_output=True,
                          env=dict(os.environ, LANG=locale, LC_ALL=locale, LANGUAGE=""), timeout=120)


def shown_entry(finding, locale):
    """The entry as the window names it: JSON names an entry without a name
    "line N" in English, the window in the locale's language."""
    if finding["entry"] == "line %d" % finding["line"]:
        return translated("line %s", locale) % finding["line"]
    return printable(finding["entry"])


class Expected:
    """The audit of files as the native qelvo-cli reports it: the rows the
    window lists, (group, kind, file, line, entry, username) in its order,
    and what their details say of reuse; every password read; the summary's
    lines and each file's line, word for word, in the locale's language,
    but the weak counted as these builds count them (see window_group)."""

    def __init__(self, names, locale=LOCALE):
        report = native(names, "--json", "--all", "--show-passwords", locale=locale).stdout
        objects = [json.loads(line) for line in report.splitlines()]
        findings = [v for v in objects if "verdict" in v]
        former = objects[-1]["summary"]["former"]["entries"]
        # A reused password's entries stand together, in the order of the
        # first entry that has it, as in the report.
        first_with = {}
        for i, v in enumerate(findings):
            if not v["history"]:
                first_with.setdefault(v["password"], i)
        listed = []
        for i, v in enumerate(findings):
            group = window_group(v)
            if group is not None:
                listed.append(((group, first_with[v["password"]] if group == REUSED_GROUP else i, i), v))
        listed.sort(key=lambda row: row[0])
        self.rows = [(group, translated(KIND_OF[(group, v["verdict"] == "made") if group == FORMER else group],
                                        locale), v["file"], str(v["line"]), shown_entry(v, locale),
                      printable(v["username"])) for (group, _, _), v in listed]
        # The details of each row: of a reused password, the entries that
        # share it; of another reused one, how many others do, beside.
        sharing = {}
        for (group, first, _), v in listed:
            if group == REUSED_GROUP:
                sharing.setdefault(first, []).append(shown_entry(v, locale))
        self.reuse_details = []
        for (group, first, _), v in listed:
            if group == REUSED_GROUP:
                self.reuse_details.append(("is", translated("the same password: %s", locale) %
                                           translated(", ", locale).join(sharing[first])))
            elif v["reused"]:
                self.reuse_details.append(("ends", plural("also reused in %s entry", "also reused in %s entries",
                                                          v["reused"], locale) % v["reused"]))
            else:
                self.reuse_details.append(None)

        # The report for people: its groups of findings (indented), a line
        # per file ("name: format, N entries"; the colon full-width in
        # Chinese), the totals and, with
        # former passwords, their totals; on standard error "qelvo-cli: "
        # and why a file was refused or not read. A file's line longer than
        # the report's 80 columns goes on in lines indented by four spaces,
        # broken at a space (which goes) or before a wide character: the
        # window shows it whole, as one of the ways of joining its parts.
        human = native(names, locale=locale)
        lines = human.stdout.decode().splitlines()
        self.file_lines = {}
        self.file_patterns = {}
        self.read_lines = set()
        last = -1
        for at, line in enumerate(lines):
            name = next((n for n in names if line.startswith((n + ": ", n + "\uff1a"))), None)
            if name:
                parts = [line]
                while at + len(parts) < len(lines) and re.match(r"    \S", lines[at + len(parts)]):
                    parts.append(lines[at + len(parts)][4:])
                self.file_lines[name] = " ".join(parts)
                self.file_patterns[name] = "( )?".join(re.escape(part) for part in parts)
                self.read_lines.add(self.file_lines[name])
                last = at + len(parts) - 1
        refused = sum(1 for f in objects[-1]["summary"]["files"] if f["refused"] is not None)
        self.totals = lines[last + 1:last + 2 + (former > 0) + (refused > 0)]
        # The third count of the entries' line, and of the former
        # passwords', is of the weak.
        for at, history in [(0, False)] + [(1, True)] * (former > 0):
            weak = sum(1 for v in findings if v["verdict"] == "possible" and v["history"] == history)
            self.totals[at] = re.sub(r"^(\d+\D+\d+\D+)\d+", lambda m: m[1] + str(weak), self.totals[at])
        for line in human.stderr.decode().splitlines():
            message = line.removeprefix("qelvo-cli: ")
            name = next(n for n in names if message.startswith((n + ": ", n + ":")))
            self.file_lines[name] = message
        # Every password of six or more characters, but those that the
        # report without passwords holds all the same: words such as
        # "password".
        words = (human.stdout + human.stderr).decode()
        self.passwords = {v["password"] for v in findings if len(v["password"]) >= 6 and v["password"] not in words}


_catalogue = None


def plural(singular, plural_form, n, locale):
    """A text with a count: in Chinese, the catalogue's one form where it
    has one; in English, by the count."""
    if locale == CHINESE and translated(singular, locale) != singular:
        return translated(singular, locale)
    return singular if n == 1 else plural_form


def not_judged(locale):
    """What was not judged, as these builds say it: without an estimator,
    also that weak passwords were judged by the tick-count test only."""
    return translated("%s %s", locale) % (
        translated("Not judged: whether a password has leaked in a breach, which needs a list of leaked passwords "
                   "that this program does not carry.", locale),
        translated("Weak passwords were judged by the tick-count test only: this build has no strength estimator.",
                   locale))


def translated(msgid, locale):
    """The catalogue's text in the locale's language: po/zh_CN.po's
    translation, where it has one, for Chinese; else the English text."""
    global _catalogue
    if _catalogue is None:
        _catalogue = {}
        po = os.path.join(ROOT, "po", "zh_CN.po")
        if os.path.exists(po):
            with open(po, encoding="utf-8") as catalogue:
                entries = catalogue.read().split("\n\n")
            for entry in entries:
                if "#, fuzzy" in entry:
                    continue
                fields = {}
                key = None
                for line in entry.splitlines():
                    match = re.match(r'^(msgid|msgid_plural|msgstr(?:\[0\])?) "(.*)"$', line)
                    if match:
                        key = match[1]
                        fields[key] = json.loads('"' + match[2] + '"')
                    elif line.startswith('"') and key:
                        fields[key] += json.loads(line)
                translation = fields.get("msgstr") or fields.get("msgstr[0]")
                if fields.get("msgid") and translation:
                    _catalogue[fields["msgid"]] = translation
    return _catalogue.get(msgid, msgid) if locale == CHINESE else msgid


# -- the window

class AuditWindow:
    def __init__(self, session, *paths):
        """Starts the program with the paths as its arguments, as a drop on
        its icon does, whatever their language."""
        self.session = session
        command_line = " ".join(f'"{path}"' for path in [session.windows_path(session.program), *paths])
        self.window = Dialog(session, int(session.ask("launch-utf8 " + hex_of(command_line.encode()))))

    def ask(self, command):
        return self.window.ask(command)

    def text(self, control_id=0):
        return bytes_of(self.ask(f"wide-text {control_id}")).decode()

    def enabled(self, control_id):
        return self.ask(f"enabled {control_id}") == "1"

    def progress(self):
        return int(self.ask(f"progress {PROGRESS}"))

    def wait_until_done(self):
        """The report is there to copy: the audit that the launch or a drop
        started has ended."""
        wait_for(lambda: self.enabled(COPY), timeout=120, what="the audit to end")

    def rows(self):
        """The list's rows as shown: kind, file, line, entry, username,
        detail."""
        text = bytes_of(self.ask("list")).decode()
        return [tuple(line.split("\t")[1:]) for line in text.splitlines()]

    def drop(self, *names):
        self.ask("drop " + hex_of("\n".join(windows_path(name) for name in names).encode()))

    def copy_report(self, by_button=False):
        """Ctrl+C on the focused window, or a click on Copy report; the
        report from the clipboard."""
        sentinel = hex_of(b"sentinel")
        self.session.ask("set-clipboard " + sentinel)
        # Once more should X lose the key or the click (seen on a loaded
        # machine); a copy that never comes fails all the same.
        for attempt in range(3):
            if by_button:
                self.window.click_control(COPY)
            else:
                self.window.focus()
                self.session.key("ctrl+c")
            try:
                answer = wait_for(lambda: (lambda a: a if a not in ("none", sentinel) else "")(
                    self.session.ask("unicode-clipboard")), timeout=20, what="the report on the clipboard")
                return bytes_of(answer).decode()
            except TimeoutError:
                if attempt == 2:
                    raise

    def focused(self):
        return self.window.focused_control()

    def screenshot(self, path):
        self.window.screenshot(path)

    def close(self):
        self.window.kill()


def report_parts(report):
    """The copied report: its status line, its head (summary and files),
    column titles, rows."""
    lines = report.split("\r\n")
    assert lines[-1] == "", "the report ends with a line end"
    blank = lines.index("")
    return (lines[0], lines[1:blank], lines[blank + 1].split("\t"),
            [line.split("\t") for line in lines[blank + 2:-1]])


class AuditTest(unittest.TestCase):
    locale = CHINESE

    def setUp(self):
        self.session = session_for(self.locale)

    def assertNoPassword(self, texts, passwords):
        """None of the passwords in the texts."""
        for text in texts:
            for password in passwords:
                self.assertNotIn(password, text, "a password shown")

    def assertFileLines(self, shown, expected, names):
        """A line per file: a file read as qelvo-cli's report says it, word
        for word; a refused one at the same place (FILE or FILE:LINE), with
        the reason worded for the window's users, not for the command
        line."""
        self.assertEqual(len(shown), len(names), shown)
        for line, name in zip(shown, names):
            cli_line = expected.file_lines[name]
            if cli_line in expected.read_lines:
                self.assertRegex(line, "^" + expected.file_patterns[name] + "$")
                continue
            place = re.match(re.escape(name) + r"(:\d+)?", cli_line).group(0)
            self.assertRegex(line, "^" + re.escape(place) + "(: |\uff1a).", name)

    def assertListMatches(self, window, expected, names):
        """The list's rows are the expected ones in their order, each with
        its details: when it was made or why it is weak, and its reuse."""
        rows = window.rows()
        self.assertEqual([row[:5] for row in rows], [row[1:] for row in expected.rows])
        self.assertDetails([row[5] for row in rows], expected)
        self.assertNoPassword(["\t".join(row) for row in rows], expected.passwords)

    def assertDetails(self, details, expected):
        self.assertTrue(all(details), "a row without its details")
        for detail, reuse in zip(details, expected.reuse_details):
            if reuse is None:
                self.assertNotIn(translated("also reused in %s entry", self.locale).split("%s")[0], detail)
            elif reuse[0] == "is":
                self.assertEqual(detail, reuse[1])
            else:
                self.assertTrue(detail.endswith(reuse[1]), (detail, reuse[1]))


class OpenedByArguments(AuditTest):
    """All the files at once, as dropped on the program's icon."""

    def test_report_against_qelvo_cli(self):
        names = [name for name, _ in EXPORTS]
        expected = Expected(names)
        window = AuditWindow(self.session, *(windows_path(name) for name in names))
        try:
            window.wait_until_done()
            self.assertListMatches(window, expected, names)
            shown_status = window.text(STATUS)
            status, head, titles, rows = report_parts(window.copy_report())

            # The status line as shown, then qelvo-cli's summary, then each
            # file's line in order: its format and entries, or why it was
            # refused or not read.
            self.assertEqual(status, shown_status)
            self.assertTrue(window.text(STATUS).startswith(shown_status), "the status is kept after a copy")
            self.assertEqual(head[:len(expected.totals)], expected.totals)
            self.assertFileLines(head[len(expected.totals):-1], expected, names)
            self.assertEqual(head[-1], not_judged(self.locale), "what was not judged closes the report's head")
            self.assertEqual(window.text(SUMMARY).splitlines(), expected.totals)
            self.assertFileLines(window.text(FILES).splitlines(), expected, names)
            for name in ("missing.csv", "文件夹", "vault.kdbx", "column.csv"):
                self.assertNotRegex(expected.file_lines[name], r"entr(y|ies)$", f"{name} was refused")

            # The rows: qelvo-cli's verdicts and reuse, by group, each
            # saying what it is in its first column, as the list shows them.
            self.assertEqual(len(titles), 6)
            self.assertEqual([tuple(row[:5]) for row in rows], [row[1:] for row in expected.rows])
            self.assertDetails([row[5] for row in rows], expected)
            self.assertEqual(sorted({group for group, *_ in expected.rows}), [MADE, WEAK, REUSED_GROUP, FORMER],
                             "a group missing from the fixtures")
            self.assertTrue(any(reuse and reuse[0] == "ends" for reuse in expected.reuse_details),
                            "no entry with its reuse beside its group")
            self.assertEqual([tuple(row) for row in rows], window.rows())

            self.assertNoPassword([status] + head + ["\t".join(row) for row in rows], expected.passwords)
            self.assertNoPassword([window.text(i) for i in (STATUS, SUMMARY, FILES)], expected.passwords)
        finally:
            window.close()


ALL_CLEAR_TEXT = "Nothing to change: no password made by Qelvo, none weak by the tick-count test, none reused."
ALL_CLEAR = {locale: translated(ALL_CLEAR_TEXT, locale) for locale in (ENGLISH, CHINESE)}
CHANGE = {ENGLISH: "Change the passwords listed.", CHINESE: "请更换列出的密码。"}
INCOMPLETE = {ENGLISH: ("1 file could not be read; the result is incomplete: see the reasons below.",
                        "2 files could not be read; the result is incomplete: see the reasons below."),
              CHINESE: ("1 个文件没能读取，结果不完整：请看下面的原因。", "2 个文件没能读取，结果不完整：请看下面的原因。")}
ONE_REFUSED = {locale: texts[0] for locale, texts in INCOMPLETE.items()}
# Words of a terminal, which the window never uses.
TERMINAL_WORDS = ("--", "|", "qelvo-cli")
# The table of audits: the files, opened by argument or by a drop; the
# status line, in each language; whether there are rows to change.
TABLE = [
    (["vault.kdbx"], "argument", ONE_REFUSED, False),
    (["empty.csv"], "drop", ONE_REFUSED, False),
    (["encrypted.json"], "argument", ONE_REFUSED, False),
    (["column.csv"], "drop", ONE_REFUSED, False),  # a header that names no password column
    (["keepassxc.csv", "vault.kdbx", "bitwarden.json", "encrypted.json"], "argument",
     {locale: INCOMPLETE[locale][1] + (" " if locale == ENGLISH else "") + CHANGE[locale] for locale in CHANGE}, True),
    (["keepassxc.csv"], "drop", CHANGE, True),
    (["keepass2.xml"], "argument", CHANGE, True),
    (["clean.csv"], "argument", ALL_CLEAR, False),
    (["common.txt"], "drop", ALL_CLEAR, False),  # hunter2 is weak, but not by the tick count
    (["reused.csv"], "drop", CHANGE, True),
]
files_box_texts = []  # the Files box of each audit of the table, for the test of the reasons' words


class Table(unittest.TestCase):
    """Each audit of the table in both languages: the status line first,
    never an all-clear that was not earned, the counts of qelvo-cli, the
    copied report beginning with the status line, no word of a terminal
    and no password; the empty window pointing to the guide."""

    def test_1_each_audit_says_what_it_came_to(self):
        for locale in (ENGLISH, CHINESE):
            session = session_for(locale)
            empty = AuditWindow(session)
            try:
                hint = empty.text(STATUS)
                self.assertIn("README.txt" if locale == ENGLISH else "说明.txt", hint)
                self.assertNotIn("\n", hint)
                for word in TERMINAL_WORDS:
                    self.assertNotIn(word, hint)
            finally:
                empty.close()
            for names, how, statuses, listed in TABLE:
                with self.subTest(locale=locale, names=names, how=how):
                    self.check_audit(session, locale, names, how, statuses[locale], listed)

    def check_audit(self, session, locale, names, how, status, listed):
        expected = Expected(names, locale)
        if how == "drop":
            window = AuditWindow(session)
            window.drop(*names)
        else:
            window = AuditWindow(session, *(windows_path(name) for name in names))
        try:
            window.wait_until_done()
            shown = {control: window.text(control) for control in (STATUS, SUMMARY, FILES, ADVICE)}
            rows = window.rows()
            report = window.copy_report(by_button=how == "drop")
        finally:
            window.close()
        files_box_texts.append((locale, names, shown[FILES]))
        self.assertEqual(shown[STATUS], status)
        # Never more than was judged: weak by the tick-count test only.
        self.assertIn(not_judged(locale), report)
        self.assertIn(not_judged(locale), shown[ADVICE])
        self.assertEqual(shown[SUMMARY].splitlines(), expected.totals)
        self.assertEqual(report.split("\r\n")[0], status, "the copied report begins with the status line")
        self.assertEqual(bool(rows), listed)
        self.assertEqual([row[:5] for row in rows], [row[1:] for row in expected.rows])
        words = [shown[STATUS], shown[SUMMARY]] + ["\t".join(row) for row in rows]
        if status != ALL_CLEAR[locale]:
            for text in [shown[FILES], report] + words:
                self.assertNotIn(ALL_CLEAR[locale].split("：" if locale == CHINESE else ":")[0], text)
        for word in TERMINAL_WORDS:
            for text in words:
                self.assertNotIn(word, text)
        self.assertNoPassword(list(shown.values()) + [report], expected.passwords)

    def test_2_reasons_name_no_option(self):
        self.assertTrue(files_box_texts, "run with test_1")
        for locale, names, text in files_box_texts:
            for word in TERMINAL_WORDS:
                self.assertNotIn(word, text, (locale, names))

    def assertNoPassword(self, texts, passwords):
        for text in texts:
            for password in passwords:
                self.assertNotIn(password, text, "a password shown")


class Dropped(AuditTest):
    def test_a_drop_audits_and_a_second_replaces_it(self):
        window = AuditWindow(self.session)
        try:
            for names in (["bitwarden.json", "导出的密码.csv"], ["lastpass.csv"]):
                with self.subTest(names=names):
                    window.drop(*names)
                    window.wait_until_done()
                    expected = Expected(names)
                    self.assertListMatches(window, expected, names)
                    self.assertEqual(window.text(SUMMARY).splitlines(), expected.totals)
        finally:
            window.close()


class OpenDialog(AuditTest):
    def test_open_button_by_keyboard(self):
        window = AuditWindow(self.session)
        try:
            window.window.focus()
            self.assertEqual(window.focused(), OPEN)
            self.session.key("Return")  # the default button
            caption = wait_for(lambda: bytes_of(window.ask("owned")).decode(), what="the Open dialog")
            self.assertEqual(caption, translated("Open exports", self.locale))
            self.session.type_text(windows_path("chrome.csv"))
            self.session.key("Return")
            window.wait_until_done()
            self.assertListMatches(window, Expected(["chrome.csv"]), ["chrome.csv"])
        finally:
            window.close()


class Keyboard(AuditTest):
    def test_mnemonics_tab_order_and_escape(self):
        window = AuditWindow(self.session, windows_path("keepassxc.csv"))
        window.wait_until_done()
        window.window.focus()
        # Tab visits the enabled controls in order (Cancel works only while
        # an audit runs); a label's mnemonic reaches the control after it.
        # The check's button works only with something to check.
        for key, control in [("alt+e", LIST), ("alt+p", CHECK_FIELD), ("alt+f", FILES), ("Tab", CLOSE), ("Tab", OPEN),
                             ("Tab", COPY), ("Tab", CHECK_FIELD), ("Tab", LIST), ("shift+Tab", CHECK_FIELD)]:
            with self.subTest(key=key):
                self.session.key(key)
                wait_for(lambda: window.focused() == control, what=f"{key} to reach control {control}")
        self.session.key("Escape")  # no audit runs: Escape closes, as the close button does
        self.assertEqual(window.window.exit_code(), 0)


class Cancelled(AuditTest):
    ENTRIES = 1_000_000

    def test_cancel_while_the_window_answers(self):
        name = "large.txt"
        path = os.path.join(work_dir, name)
        generator = random.Random(7)
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*+-=?@^_~"
        with open(path, "w") as export:  # one password a line, none of them Qelvo's
            export.writelines("".join(generator.choices(letters, k=14)) + "\n" for _ in range(self.ENTRIES))
        window = AuditWindow(self.session, windows_path(name))
        try:
            self.assertTrue(window.enabled(STOP))
            self.assertFalse(window.enabled(OPEN), "a second audit while one runs")
            position = 0
            for _ in range(4):  # each time further on, and answering within a second
                wait_for(lambda: window.progress() > position, timeout=60, what="progress")
                window.ask("responsive 1000")
                position = window.progress()
            self.assertLess(position, PROGRESS_STEPS, "done before the cancel: make the export larger")
            window.window.click_control(STOP)
            wait_for(lambda: window.enabled(OPEN) and not window.enabled(STOP), what="the audit to stop")
            self.assertLess(window.progress(), PROGRESS_STEPS)
            self.assertEqual(window.text(FILES).splitlines(),
                             [translated("%s: %s", self.locale) % (name, translated("cancelled", self.locale))])
            entries = int(re.match(r"\d+", window.text(SUMMARY))[0])
            self.assertTrue(0 < entries < self.ENTRIES, entries)
        finally:
            window.close()
            os.remove(path)


# One password checked in the window, and how: Enter in the field, or its
# button. Made by Qelvo (ticks 1000 and 3141592653), weak, and neither.
ONE_PASSWORDS = [("CYwGQknM", "enter"), ("123456", "button"), ("6vEQge7p7P7U", "button"), ("admin", "enter"),
                 ("mX7#qL2v!Rw9", "enter")]
# Passwords this long are looked for in the program's memory: a shorter
# one may stand anywhere by chance ("admin").
SOUGHT_LENGTH = 8
# The answers, as qelvo-cli gives them for a password typed at a terminal
# (but what was not judged, which the window shows below): each is filled
# in with the details of the password's row in the list.
ANSWERS = {"made": ("Made by Qelvo: whoever guesses roughly when can remake it. Change it now.", "made %s"),
           "weak": ("Weak: %s. Change it.",),
           "neither": ("Neither made by Qelvo nor weak by the tick-count test.",)}


class OnePassword(AuditTest):
    """A password checked without an export: the answer in the words the
    list gives the same password in an export (its kind and detail), and
    the password gone from the field and from the program's memory once
    answered (sought there by qelvo_inside.dll, which holds it masked)."""

    def setUp(self):
        super().setUp()
        self.list_file = os.path.join(work_dir, "one-password.txt")
        with open(self.list_file, "w") as passwords:
            passwords.writelines(password + "\n" for password, _ in ONE_PASSWORDS)

    def tearDown(self):
        os.remove(self.list_file)

    def expected_answers(self, window):
        """By line of the list file: the answer, from the row the window
        lists for it (none: neither made nor weak). Every kind of answer
        comes, each password's its own."""
        rows = {int(row[2]): row for row in window.rows()}
        answers, kinds = {}, set()
        for line in range(1, len(ONE_PASSWORDS) + 1):
            row = rows.get(line)
            made = row is not None and row[0] == translated("current, made by Qelvo", self.locale)
            kind = "neither" if row is None else "made" if made else "weak"
            kinds.add(kind)
            lines = [translated(text, self.locale) for text in ANSWERS[kind]]
            answers[line] = "\n".join(text % row[5] if "%s" in text else text for text in lines)
        self.assertEqual(kinds, set(ANSWERS))
        self.assertEqual(len(set(answers.values())), len(answers), "two answers alike: the table tells less")
        return answers

    def test_answered_in_the_report_words_and_wiped(self):
        window = AuditWindow(self.session, windows_path(os.path.basename(self.list_file)))
        try:
            window.wait_until_done()
            answers = self.expected_answers(window)
            for line, (password, how) in enumerate(ONE_PASSWORDS, 1):
                with self.subTest(password=password, how=how):
                    self.session.ask("secret " + hex_of(bytes(b ^ 0x5A for b in password.encode())))
                    self.assertEqual(int(window.ask("inside TypeSecret")), len(password))
                    sought = len(password) >= SOUGHT_LENGTH
                    if sought:
                        self.assertGreater(int(window.ask("inside SecretCopies")), 0, "not found in the field")
                    self.assertTrue(window.enabled(CHECK))
                    if how == "enter":
                        window.window.click_control(CHECK_FIELD)
                        wait_for(lambda: window.focused() == CHECK_FIELD, what="the field to take the focus")
                        self.session.key("Return")
                    else:
                        window.window.click_control(CHECK)
                    wait_for(lambda: not window.enabled(CHECK), what="the answer")
                    self.assertEqual(window.text(CHECK_ANSWER), answers[line])
                    self.assertEqual(window.focused(), CHECK_FIELD, "ready for the next one")
                    if sought:
                        self.assertEqual(int(window.ask("inside SecretCopies")), 0, "a copy left in memory")
        finally:
            window.close()

    def test_a_paste_is_checked_at_once(self):
        window = AuditWindow(self.session, windows_path(os.path.basename(self.list_file)))
        try:
            window.wait_until_done()
            answer = self.expected_answers(window)[1]
            self.session.ask("set-clipboard " + hex_of(ONE_PASSWORDS[0][0].encode()))
            window.window.click_control(CHECK_FIELD)
            wait_for(lambda: window.focused() == CHECK_FIELD, what="the field to take the focus")
            self.session.key("ctrl+v")
            wait_for(lambda: window.text(CHECK_ANSWER) == answer, what="the answer to the paste")
            self.assertFalse(window.enabled(CHECK), "the field emptied")
        finally:
            window.close()


class Languages(unittest.TestCase):
    """The window in the user's UI language: English and Chinese."""

    TEXTS = [(0, "Qelvo Audit"), (OPEN, "&Open exports…"), (COPY, "&Copy report"), (STOP, "Cancel"),
             (CLOSE, "Close"), (IDS["IDC_LIST_LABEL"], "&Entries to change:"), (IDS["IDC_FILES_LABEL"], "&Files:"),
             (IDS["IDC_CHECK_LABEL"], "Check one &password:"), (CHECK, "Chec&k")]

    def test_both_languages(self):
        for locale in (ENGLISH, CHINESE):
            with self.subTest(locale=locale):
                session = session_for(locale)
                names = ["keepassxc.csv", "bitwarden.json"]
                window = AuditWindow(session, *(windows_path(name) for name in names))
                try:
                    self.assertEqual(int(window.ask("inside UiLanguage")), UI_LANGUAGES[locale])
                    for control, text in self.TEXTS:
                        self.assertEqual(window.text(control), translated(text, locale))
                    window.wait_until_done()
                    # The same words as qelvo-cli's in that language.
                    self.assertEqual(window.text(SUMMARY).splitlines(), Expected(names, locale).totals)
                    window.screenshot(os.path.join(BUILD_DIR, f"audit-window-{locale.split('.')[0]}.png"))
                finally:
                    window.close()


class Dpi(AuditTest):
    def test_layout_follows_a_change_of_dpi(self):
        window = AuditWindow(self.session)
        try:
            window.window.move_to(0, 0)
            before = {i: window.window.control_rect(i) for i in (OPEN, LIST, CLOSE)}
            window.ask("inside MoveToDpi120")
            after = {i: window.window.control_rect(i) for i in (OPEN, LIST, CLOSE)}
            height = lambda rect: rect[3] - rect[1]  # noqa: E731
            width = lambda rect: rect[2] - rect[0]  # noqa: E731
            for control in (OPEN, CLOSE):  # the font and the units scale by 120/96
                # (by the font's metrics, which grow about as much)
                self.assertAlmostEqual(height(after[control]) / height(before[control]), 1.25, delta=0.15)
                self.assertAlmostEqual(width(after[control]) / width(before[control]), 1.25, delta=0.15)
            self.assertGreater(height(after[LIST]), height(before[LIST]))
            geometry = window.window.geometry()
            x, y = geometry["client_origin"]
            client_width, client_height = geometry["client_size"]
            self.assertLessEqual(after[CLOSE][2], x + client_width)
            self.assertLessEqual(after[CLOSE][3], y + client_height)
            self.assertLess(after[LIST][3], after[CLOSE][1], "the list runs into the bottom row")
        finally:
            window.close()


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    NATIVE = sys.argv.pop(1)
    if not NATIVE:
        print("no native qelvo-cli: skipped")
        sys.exit(77)
    unittest.main(verbosity=2)
