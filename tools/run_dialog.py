#!/usr/bin/python3
"""Starts Qelvo's dialog under Wine.

With a display (DISPLAY set), the dialog opens there and this waits until it
is closed. Without one, it runs the dialog on a private Xvfb display,
generates one password with the Enter key, prints the password, its rating
and the clipboard, saves a screenshot, closes the dialog, and exits 0 only if
all of that worked.

    run_dialog.py BUILD_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelvo_wine import WineSession, resource_ids, wait_for  # noqa: E402

IDS = resource_ids()


def run_on_display(build_dir, display):
    session = WineSession(build_dir, display=display)
    session.start(probe=False)  # the prefix; the program itself runs here in the foreground
    try:
        return subprocess.run([session.wine, session.program], env=session.env).returncode
    finally:
        session.stop()


def run_headless(build_dir):
    problems = []
    screenshot = os.path.join(os.path.abspath(build_dir), "qelvo-screenshot.png")
    with WineSession(build_dir) as session:
        dialog = session.launch()
        dialog.focus()
        session.key("Return")
        password = wait_for(lambda: dialog.text(IDS["IDC_PASSWORD"]), what="a password").decode("ascii")
        rating = dialog.text(IDS["IDC_STRENGTH"]).decode("gbk")
        ratings = [text.decode("gbk") for text in session.rating_texts()]
        x_clipboard = wait_for(session.x_clipboard, what="the X clipboard").decode("latin-1")
        wine_clipboard = (session.wine_clipboard() or b"").decode("latin-1")
        dialog.screenshot(screenshot)
        session.key("alt+F4")
        exit_code = dialog.exit_code()

    print(f"password:  {password}")
    print(f"rating:    {rating}")
    print(f"clipboard: {x_clipboard} (X), {wine_clipboard} (Wine)")
    print(f"screenshot: {screenshot}")
    print(f"exit code: {exit_code}")
    if len(password) != 8:
        problems.append(f"the password has {len(password)} characters, not 8")
    if rating not in ratings:
        problems.append(f"'{rating}' is not a rating text")
    if x_clipboard != password or wine_clipboard != password:
        problems.append("the clipboard does not hold the password")
    if exit_code != 0:
        problems.append(f"the program ended with exit code {exit_code}")
    for problem in problems:
        print("problem:", problem, file=sys.stderr)
    return 1 if problems else 0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    display = os.environ.get("DISPLAY")
    sys.exit(run_on_display(sys.argv[1], display) if display else run_headless(sys.argv[1]))


if __name__ == "__main__":
    main()
