#!/usr/bin/python3
"""qelvo-audit.exe against its yardstick, qelvo-cli.exe --audit of the same
export, under Wine: from the start of each program to the end of the audit
(the window's report ready to copy; the console program's exit), both
started by the probe. The export is a synthetic KeePassXC one of
100,000 entries, 1% of its passwords Qelvo's (write_synthetic_export, of the
native build); with --weak, also half of them weak (six digits), so that
the window lists 50,000 rows. The two take turns, several rounds; the
medians and their ratio are printed.

    audit_window_bench.py WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [ROUNDS] [--weak] [--entries N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from qelvo_wine import Dialog, WineSession, hex_of, resource_ids  # noqa: E402

COPY = resource_ids(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audit_window",
                                 "resource.h"))["IDC_COPY"]


def window_seconds(session, export):
    command_line = f'"{session.windows_path(session.program)}" "{session.windows_path(export)}"'
    started = time.monotonic()
    window = Dialog(session, int(session.ask("launch-utf8 " + hex_of(command_line.encode()))))
    # The probe looks every 5 ms, asking only the system (no message to the
    # window), and answers as soon as the report is ready.
    session.ask(f"wait-enabled {COPY} 3600000")
    seconds = time.monotonic() - started
    window.kill()
    return seconds


def console_seconds(session, export):
    program = os.path.join(session.build_dir, "cli", "qelvo-cli.exe")
    command_line = f'"{session.windows_path(program)}" --audit "{session.windows_path(export)}"'
    started = time.monotonic()
    status = int(session.ask("run-quiet " + hex_of(command_line.encode())).split()[1])
    seconds = time.monotonic() - started
    if status not in (0, 1):
        sys.exit(f"qelvo-cli.exe --audit: exit status {status}")
    return seconds


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build_dir")
    parser.add_argument("native_dir")
    parser.add_argument("rounds", nargs="?", type=int, default=3)
    parser.add_argument("--weak", action="store_true")
    parser.add_argument("--entries", type=int, default=100000)
    arguments = parser.parse_args()
    build_dir, native_dir = os.path.abspath(arguments.build_dir), os.path.abspath(arguments.native_dir)
    export = os.path.join(build_dir, "audit-bench-export.csv")
    subprocess.run([os.path.join(native_dir, "bench", "write_synthetic_export"), export, str(arguments.entries)] +
                   (["weak"] if arguments.weak else []), check=True)
    window, console = [], []
    try:
        with WineSession(build_dir, program=os.path.join("audit_window", "qelvo-audit.exe")) as session:
            for _ in range(arguments.rounds):
                window.append(window_seconds(session, export))
                console.append(console_seconds(session, export))
    finally:
        os.remove(export)
    window_median, console_median = statistics.median(window), statistics.median(console)
    weak = f", {arguments.entries // 2} weak" if arguments.weak else ""
    print(f"{arguments.entries} entries{weak} ({os.path.basename(build_dir)}): qelvo-audit.exe "
          f"{window_median:.2f} s, qelvo-cli.exe --audit {console_median:.2f} s, "
          f"ratio {window_median / console_median:.2f} (medians of {arguments.rounds})")


if __name__ == "__main__":
    main()
