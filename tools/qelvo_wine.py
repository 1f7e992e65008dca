"""Runs a Qelvo build under Wine on an X display and drives it.

A 64-bit build runs under the system's wine64. A 32-bit build (the shipped
program) runs in a 64-bit prefix too, where only its own process is emulated:
see wine32_layout.py.

Keys and clicks go through X (xdotool), as a user's would; what X cannot see
is read from inside Wine by qelvo_probe.exe, which answers one line per
command (see tests/win/qelvo_probe.cpp). Controls are named by the numbers
of the program's own identifier header, ui/resource.h (resource_ids).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine32_layout  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
LOCALE = "zh_CN.UTF-8"  # gives Wine the ANSI code page 936
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768  # of a private display
SCREENSHOT_MARGIN = 8  # pixels of screen kept around the dialog's window
RESOURCE_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "resource.h")


class ProbeError(RuntimeError):
    pass


def is_32_bit(program):
    """True for an i386 PE file, from the machine field of its header."""
    with open(program, "rb") as image:
        header = image.read(4096)
    pe = struct.unpack_from("<I", header, 0x3C)[0]
    return struct.unpack_from("<H", header, pe + 4)[0] == 0x14C


def resource_ids(header=RESOURCE_HEADER):
    """The identifiers of the program's resource header, name to number.
    Every #define there is a plain "#define NAME NUMBER"; any other form is
    an error here rather than an identifier silently missing."""
    define = re.compile(r"#define\s+(\w+)\s+(\d+)\s*(//.*)?")
    ids = {}
    with open(header, encoding="utf-8") as text:
        for line in text:
            if line.lstrip().startswith("#define"):
                match = define.fullmatch(line.strip())
                if not match:
                    raise ValueError(f"{header}: not a plain identifier: {line.strip()}")
                ids[match[1]] = int(match[2])
    return ids


def wait_for(condition, timeout=20.0, what="condition"):
    """Polls condition() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(0.02)


class WineSession:
    """A Wine prefix of its own, an X display, and a running probe."""

    def __init__(self, build_dir, display=None):
        self.build_dir = os.path.abspath(build_dir)
        self.program = os.path.join(self.build_dir, "ui", "qelvo.exe")
        self.probe_exe = os.path.join(self.build_dir, "tests", "win", "qelvo_probe.exe")
        self.prefix = os.path.join(self.build_dir, "wine-prefix")
        self.display = display
        self.xvfb = None
        self.probe = None
        self.wow64 = is_32_bit(self.program)
        # The loader that starts every Wine process of the session.
        self.wine = wine32_layout.loader(self.build_dir) if self.wow64 else WINE

    # -- set-up and tear-down

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self, probe=True):
        """Display, prefix and, unless probe is false, the probe."""
        if self.display is None:
            self._start_xvfb()
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LANG=LOCALE, LC_ALL=LOCALE, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        # A Wine left running in this prefix would keep its desktop, and with
        # it the clipboard's X side, on an earlier display.
        self._stop_wine()
        self._prepare_prefix()
        if probe:
            self.probe = subprocess.Popen([self.wine, self.probe_exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          text=True, env=self.env, encoding="ascii")
            # Its first answer: Wine has started. Another Wine process
            # started while the first one of the session still starts may
            # hang for good (seen with the 32-bit layout on a loaded machine).
            self.tick()

    def stop(self):
        if self.probe:
            self.probe.stdin.close()
            try:
                self.probe.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.probe.kill()
            self.probe.stdout.close()
            self.probe = None
        if hasattr(self, "env"):
            self._stop_wine()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
            self.xvfb = None

    def _stop_wine(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, stderr=subprocess.DEVNULL)

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displayfd:
            number = displayfd.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def _prepare_prefix(self):
        """Wine's first start, once per prefix. Has Wine draw the window
        frames itself, caption and close button included, since no window
        manager runs on a private display; and stands AR PL UMing in for the
        dialog's font 宋体 (SimSun), whose metrics it shares, so that a dialog
        unit is two pixels as on Windows. For a 32-bit build, the prefix is
        made by the system's wine64, which cannot start the 32-bit part of
        wineboot and so skips it quickly, and gets the 32-bit system DLLs
        from the layout."""
        marker = os.path.join(self.prefix, ".qelvo-prefix-2")
        if os.path.exists(marker):
            return
        shutil.rmtree(self.prefix, ignore_errors=True)
        quiet = dict(env=self.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot", "--init"], **quiet)
        if self.wow64:
            wine32_layout.fill_syswow64(self.build_dir, self.prefix)
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/t", "REG_SZ",
                        "/d", "N", "/f"], **quiet)
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "宋体", "/t", "REG_SZ",
                        "/d", "AR PL UMing CN", "/f"], **quiet)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=True)
        open(marker, "w").close()

    # -- the probe

    def ask(self, command):
        self.probe.stdin.write(command + "\n")
        self.probe.stdin.flush()
        answer = self.probe.stdout.readline().strip()
        if not answer.startswith("ok"):
            raise ProbeError(f"{command}: {answer or 'no answer'}")
        return answer[3:]

    def launch(self, *args):
        """Starts the program; returns its dialog once it is on screen."""
        command_line = " ".join(['"' + self.windows_path(self.program) + '"', *args])
        pid = int(self.ask("launch " + command_line))
        return Dialog(self, pid)

    @staticmethod
    def windows_path(path):
        return "Z:" + path.replace("/", "\\")

    def tick(self):
        return int(self.ask("tick"))

    def compose(self, tick, length, digits, lower, upper, other):
        """The engine's password for a tick count and settings."""
        return bytes_of(self.ask(f"compose {tick} {length} {digits} {lower} {upper} {other}"))

    def rate(self, password):
        """The engine's GBK rating text for a password."""
        return bytes_of(self.ask("rate " + hex_of(password)))

    def rating_texts(self):
        """The engine's eight GBK rating texts, weakest first."""
        return [bytes_of(text) for text in self.ask("ratings").split()]

    def system_colour(self, index):
        return tuple(int(v) for v in self.ask(f"syscolor {index}").split())

    def wine_clipboard(self):
        """CF_TEXT on Wine's clipboard as bytes, or None."""
        answer = self.ask("clipboard")
        return None if answer == "none" else bytes_of(answer)

    def set_wine_clipboard(self, data):
        self.ask("set-clipboard " + hex_of(data))

    def x_clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                                timeout=10)
        return result.stdout if result.returncode == 0 else None

    # -- X input and output

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, stderr=subprocess.DEVNULL)

    def key(self, *keys):
        self.xdotool("key", "--delay", "20", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "5", text)

    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def screenshot(self, path, area=None):
        """Saves the screen, or area = (left, top, width, height) of it."""
        command = ["import", "-silent", "-window", "root"]
        if area:
            left, top, width, height = area
            command += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
        subprocess.run(command + [path], env=self.env, check=True)

    def pixels(self, points):
        """Colours (r, g, b) of screen points, read from one screenshot."""
        with tempfile.TemporaryDirectory() as scratch:
            shot = os.path.join(scratch, "screen.rgb")
            subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:" + shot], env=self.env,
                           check=True)
            with open(shot, "rb") as screen:
                data = screen.read()
        return [tuple(data[(y * SCREEN_WIDTH + x) * 3:(y * SCREEN_WIDTH + x) * 3 + 3]) for x, y in points]


class Dialog:
    """One running copy of the program and its dialog."""

    def __init__(self, session, pid):
        self.session = session
        self.pid = pid
        self.select()
        self.x_window = self.session.ask("x-window")

    def select(self):
        """Makes this dialog the probe's current one (waits for it)."""
        self.session.ask(f"window {self.pid}")

    def ask(self, command):
        self.select()
        return self.session.ask(command)

    def focus(self):
        """Activates the dialog with a click on an empty corner of it, as a
        user would, and waits until one of its controls has the focus."""
        geometry = self.geometry()
        x, y = geometry["client_origin"]
        width, height = geometry["client_size"]
        self.session.click(x + width - 4, y + height - 4)
        wait_for(lambda: int(self.ask("focus")) != 0, what="the dialog to take the focus")

    def text(self, control_id=0):
        return bytes_of(self.ask(f"text {control_id}"))

    def set_text(self, control_id, data):
        self.ask(f"set-text {control_id} {hex_of(data)}")

    def screenshot(self, path):
        """Saves the dialog's window, with a margin of screen around it."""
        left, top, right, bottom = self.geometry()["window"]
        m = SCREENSHOT_MARGIN
        self.session.screenshot(path, (left - m, top - m, right - left + 2 * m, bottom - top + 2 * m))

    def move_to(self, left, top):
        """Places the window (test set-up, as if the user had dragged it)."""
        self.ask(f"move {left} {top}")
        wait_for(lambda: self.geometry()["window"][:2] == [left, top], what="the window to move")

    def kill(self):
        self.session.ask(f"kill {self.pid}")

    def check(self, control_id):
        return int(self.ask(f"check {control_id}"))

    def slider(self):
        return tuple(int(v) for v in self.ask("slider").split())

    def control_rect(self, control_id):
        """Screen rectangle (left, top, right, bottom) of a control."""
        return tuple(int(v) for v in self.ask(f"rect {control_id}").split())

    def click_control(self, control_id):
        left, top, right, bottom = self.control_rect(control_id)
        self.session.click((left + right) // 2, (top + bottom) // 2)

    def focused_control(self):
        return int(self.ask("focus"))

    def styles(self):
        style, ex_style = (int(v, 16) for v in self.ask("styles").split())
        return style, ex_style

    def geometry(self):
        values = [int(v) for v in self.ask("geometry").split()]
        return {"window": values[0:4], "client_origin": values[4:6], "client_size": values[6:8],
                "work_area": values[8:12]}

    def menu_check(self):
        return int(self.ask("inside MenuCheckState"))

    def icon_state(self):
        return int(self.ask("inside IconState"))

    def fpu_control_word(self):
        return int(self.ask("inside FpuControlWord"))

    def gdi_objects(self):
        return int(self.ask("gdi"))

    def command(self, command_id, times=1):
        self.ask(f"command {command_id} {times}")

    def repaint(self, times=1):
        self.ask(f"repaint {times}")

    def exit_code(self):
        return int(self.session.ask(f"exit {self.pid}"))


def hex_of(data):
    return data.hex() or "-"


def bytes_of(answer):
    return b"" if answer == "-" else bytes.fromhex(answer)
