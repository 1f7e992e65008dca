#!/usr/bin/python3
"""Starts the audit window, qelvo-audit.exe, under Wine, with the exports
given (none: two of the test fixtures).

With a display (DISPLAY set), the window opens there and this waits until it
is closed. Without one, it runs the window on a private Xvfb display, waits
for the audit, saves a screenshot, copies the report with Ctrl+C and prints
it, closes the window with Escape, and exits 0 only if all of that
worked.

    run_audit_window.py BUILD_DIR [EXPORT]...
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelvo_wine import Dialog, WineSession, bytes_of, hex_of, resource_ids, wait_for  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PROGRAM = os.path.join("audit_window", "qelvo-audit.exe")
IDS = resource_ids(os.path.join(ROOT, "audit_window", "resource.h"))
FIXTURES = [os.path.join(ROOT, "tests", "fixtures", name) for name in ("keepassxc.csv", "bitwarden.json")]


def run_on_display(build_dir, display, exports):
    session = WineSession(build_dir, display=display, program=PROGRAM)
    session.start(probe=False)  # the prefix; the program itself runs here in the foreground
    try:
        paths = [session.windows_path(os.path.abspath(export)) for export in exports]
        return subprocess.run([session.wine, session.program, *paths], env=session.env).returncode
    finally:
        session.stop()


def run_headless(build_dir, exports):
    screenshot = os.path.join(os.path.abspath(build_dir), "qelvo-audit-screenshot.png")
    with WineSession(build_dir, program=PROGRAM) as session:
        paths = [session.windows_path(os.path.abspath(export)) for export in exports]
        command_line = " ".join(f'"{path}"' for path in [session.windows_path(session.program), *paths])
        window = Dialog(session, int(session.ask("launch-utf8 " + hex_of(command_line.encode()))))
        wait_for(lambda: window.ask(f"enabled {IDS['IDC_COPY']}") == "1", timeout=120, what="the audit to end")
        window.focus()
        window.screenshot(screenshot)
        session.key("ctrl+c")
        report = wait_for(lambda: (lambda a: a if a != "none" else "")(session.ask("unicode-clipboard")),
                          what="the report on the clipboard")
        session.key("Escape")
        exit_code = window.exit_code()
    print(bytes_of(report).decode().replace("\r\n", "\n"), end="")
    print(f"screenshot: {screenshot}")
    print(f"exit code: {exit_code}")
    return 0 if exit_code == 0 else 1


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build_dir, exports = sys.argv[1], sys.argv[2:] or FIXTURES
    display = os.environ.get("DISPLAY")
    sys.exit(run_on_display(build_dir, display, exports) if display else run_headless(build_dir, exports))


if __name__ == "__main__":
    main()
