#!/usr/bin/python3
"""The real dialog under Wine on a virtual X display, driven by keys and
clicks as a user drives it; what X cannot see is read by the Wine-side probe.

    dialog_test.py BUILD_DIR [unittest options]
"""
import os
import string
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from qelvo_wine import WineSession, resource_ids, wait_for  # noqa: E402
from resources_test import DIALOG  # noqa: E402  the dialog's fixed template

BUILD_DIR = None
session = None

IDS = resource_ids()
DIGITS, LOWER, UPPER, OTHER = (IDS[name] for name in ("IDC_DIGITS", "IDC_LOWER", "IDC_UPPER", "IDC_OTHER"))
SLIDER, LENGTH_TEXT, PASSWORD, GENERATE, STRENGTH = (
    IDS[name] for name in ("IDC_LENGTH", "IDC_LENGTH_TEXT", "IDC_PASSWORD", "IDC_GENERATE", "IDC_STRENGTH"))
WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_THICKFRAME, WS_SYSMENU, WS_CAPTION = 0x10000, 0x20000, 0x40000, 0x80000, 0xC00000
COLOR_BTNSHADOW = 16
X87_EXCEPTION_MASKS, X87_PRECISION, X87_ROUNDING = 0x003F, 0x0300, 0x0C00  # fields of the control word

CLASS_CHARS = {
    DIGITS: string.digits,
    LOWER: string.ascii_lowercase,
    UPPER: string.ascii_uppercase,
    OTHER: "! #$%&'()*+,-./:;<=>?@[\\]^_`{|}~\"",
}
ALL_95 = "".join(CLASS_CHARS.values())


def setUpModule():
    global session
    session = WineSession(BUILD_DIR)
    session.start()


def tearDownModule():
    session.stop()


class DialogTest(unittest.TestCase):
    """Each class gets a fresh copy of the program with the focus on it."""

    args = ()

    @classmethod
    def setUpClass(cls):
        cls.dialog = session.launch(*cls.args)
        cls.dialog.focus()

    @classmethod
    def tearDownClass(cls):
        if cls.dialog:
            cls.dialog.kill()

    # -- helpers

    def settings(self):
        """(length, digits, lower, upper, other) as the controls show them."""
        return (self.dialog.slider()[2],) + tuple(self.dialog.check(i) for i in (DIGITS, LOWER, UPPER, OTHER))

    def generate(self, action=None, clear=True):
        """Generates by the action (default: Enter) and returns the password,
        checked against the engine for a tick read just before and after.
        The password box is emptied first unless clear is false, so that the
        new text shows when the generation is done."""
        return self.generate_with_tick(action, clear)[0]

    def generate_with_tick(self, action=None, clear=True):
        if clear:
            self.dialog.set_text(PASSWORD, b"")
        old_text = self.dialog.text(PASSWORD)
        settings = self.settings()
        before = session.tick()
        (action or (lambda: session.key("Return")))()

        def new_password():
            text = self.dialog.text(PASSWORD)
            return text if text != old_text else b""

        password = wait_for(new_password, what="a new password")
        after = session.tick()
        ticks = [t for t in range(before, after + 1) if session.compose(t, *settings) == password]
        self.assertTrue(ticks, f"{password!r} is no composition for ticks {before}..{after} with {settings}")
        self.assertEqual(self.dialog.text(STRENGTH), session.rate(password))
        return password, ticks[0]

    def assert_clipboard(self, expected):
        """The X side first: Wine hands a clipboard change to X a moment
        later, and a Windows program that opens the clipboard meanwhile can
        keep the change from reaching X."""
        wait_for(lambda: session.x_clipboard() == expected, what=f"{expected!r} on the X clipboard")
        self.assertEqual(session.wine_clipboard(), expected)

    def wait_for_slider(self, position):
        wait_for(lambda: self.dialog.slider()[2] == position, what=f"slider at {position}")

    def wait_for_focus(self, control_id):
        wait_for(lambda: self.dialog.focused_control() == control_id, what=f"focus on {control_id}")

    def focus_slider(self):
        for _ in range(8):  # seven tab stops
            focused = self.dialog.focused_control()
            if focused == SLIDER:
                return
            session.key("Tab")
            wait_for(lambda: self.dialog.focused_control() != focused, what="the focus to move")
        self.fail("Tab never reached the slider")


class Opening(DialogTest):
    args = ("--length", "35", "/c", "extra arguments")  # the program takes none: nothing may change

    def test_caption_and_texts(self):
        self.assertEqual(self.dialog.text(0), DIALOG["caption"].encode("ascii"))
        self.assertEqual(self.dialog.text(LENGTH_TEXT), b"8")
        self.assertEqual(self.dialog.text(PASSWORD), b"")
        self.assertEqual(self.dialog.text(STRENGTH), b"")

    def test_controls_start_from_the_initial_settings(self):
        self.assertEqual(self.dialog.slider(), (3, 35, 8))
        self.assertEqual([self.dialog.check(i) for i in (DIGITS, LOWER, UPPER, OTHER)], [1, 1, 1, 0])
        self.assertEqual(self.dialog.menu_check(), 8)
        self.assertEqual(self.dialog.focused_control(), SLIDER)

    def test_centred_and_fixed_size(self):
        geometry = self.dialog.geometry()
        left, top, right, bottom = geometry["window"]
        work_left, work_top, work_right, work_bottom = geometry["work_area"]
        self.assertLessEqual(abs((left - work_left) - (work_right - right)), 1)
        self.assertLessEqual(abs((top - work_top) - (work_bottom - bottom)), 1)
        style, _ = self.dialog.styles()
        self.assertFalse(style & WS_THICKFRAME, "resizable")
        self.assertFalse(style & WS_MAXIMIZEBOX, "maximisable")
        self.assertEqual(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)

    def test_client_area_of_153_by_84_units(self):
        # 宋体 at 96 dpi makes a dialog unit 2 x 2 pixels: 306 x 168, less the
        # menu bar attached after the window was sized.
        width, height = self.dialog.geometry()["client_size"]
        self.assertEqual(width, 306)
        self.assertTrue(168 - 40 < height < 168, height)

    def test_icon_set_for_both_sizes(self):
        self.assertEqual(self.dialog.icon_state(), 0b1111, "small and big set, one handle, the program's icon")

    def test_floating_point_mode_of_the_dialog_thread(self):
        control = self.dialog.fpu_control_word()
        self.assertEqual(control & X87_ROUNDING, 0, f"rounding to nearest: {control:#06x}")
        self.assertEqual(control & X87_EXCEPTION_MASKS, X87_EXCEPTION_MASKS, f"every exception masked: {control:#06x}")
        if session.wow64:  # x86-64 has no precision control
            self.assertEqual(control & X87_PRECISION, X87_PRECISION, f"64-bit significand: {control:#06x}")


class Faults(DialogTest):
    def test_a_page_fault_is_an_access_violation(self):
        # The platform under the program, not the program: that a fault in
        # its process is caught and reported as Windows does.
        self.assertEqual(int(self.dialog.ask("inside WriteFaultCaught")), 1)


class Generation(DialogTest):
    def test_enter_on_the_slider_generates(self):
        self.focus_slider()
        password = self.generate()
        self.assertEqual(len(password), 8)
        self.assertIn(self.dialog.text(STRENGTH), session.rating_texts())
        self.assert_clipboard(password)
        self.dialog.screenshot(os.path.join(BUILD_DIR, "dialog-after-generation.png"))

    def test_click_on_the_button_generates(self):
        password = self.generate(lambda: self.dialog.click_control(GENERATE))
        self.assertEqual(len(password), 8)
        self.assert_clipboard(password)
        self.assertEqual(self.dialog.focused_control(), GENERATE)
        password = self.generate()  # Enter on the focused button: IDC_GENERATE
        self.assert_clipboard(password)


class Slider(DialogTest):
    def test_keys_move_the_length(self):
        self.focus_slider()
        for key, expected in [("Home", 3), ("Right", 4), ("End", 35), ("Left", 34), ("Up", 33), ("Down", 34)]:
            with self.subTest(key=key):
                session.key(key)
                self.wait_for_slider(expected)
                self.assertEqual(self.dialog.text(LENGTH_TEXT), str(expected).encode())
        for key in ("Home", "Next", "Next", "Prior"):  # page keys move by the control's page size
            with self.subTest(key=key):
                start = self.dialog.slider()[2]
                session.key(key)
                wait_for(lambda: self.dialog.slider()[2] != start, what=f"{key} to move the slider")
                position = self.dialog.slider()[2]
                self.assertEqual(self.dialog.text(LENGTH_TEXT), str(position).encode())

    def test_next_password_follows_the_length(self):
        self.focus_slider()
        for key, length in [("Home", 3), ("End", 35), ("Home", 3)]:
            with self.subTest(key=key):
                session.key(key)
                self.wait_for_slider(length)
                self.assertEqual(len(self.generate()), length)


class Checkboxes(DialogTest):
    def set_boxes(self, ticked):
        for box in (DIGITS, LOWER, UPPER, OTHER):
            if self.dialog.check(box) != (box in ticked):
                self.dialog.click_control(box)
                wait_for(lambda: self.dialog.check(box) == (box in ticked), what=f"box {box}")

    def test_each_class_alone(self):
        for box in (DIGITS, LOWER, UPPER, OTHER):
            with self.subTest(box=box):
                self.set_boxes({box})
                password = self.generate()  # the focus is on a checkbox: Enter is IDOK
                self.assertTrue(set(password.decode("latin-1")) <= set(CLASS_CHARS[box]), password)

    def test_other_alone_uses_its_33_characters(self):
        self.set_boxes({OTHER})
        self.dialog.click_control(SLIDER)
        session.key("End")
        self.wait_for_slider(35)
        seen = set()
        for _ in range(4):
            seen |= set(self.generate().decode("latin-1"))
        self.assertTrue(seen <= set(CLASS_CHARS[OTHER]))
        self.assertGreater(len(seen), 15)

    def test_all_four_at_length_35(self):
        self.set_boxes({DIGITS, LOWER, UPPER, OTHER})
        self.dialog.click_control(SLIDER)
        session.key("End")
        self.wait_for_slider(35)
        seen = set()
        for _ in range(4):
            password = self.generate()  # each one the engine's for its tick
            self.assertEqual(len(password), 35)
            seen |= set(password.decode("latin-1"))
        self.assertTrue(seen <= set(ALL_95))
        self.assertTrue(all(seen & set(chars) for chars in CLASS_CHARS.values()), "every class drawn from")

    def test_no_box_ticked_draws_from_all_95(self):
        self.set_boxes(set())
        password, tick = self.generate_with_tick()
        self.assertTrue(set(password.decode("latin-1")) <= set(ALL_95))
        self.assertEqual([self.dialog.check(i) for i in (DIGITS, LOWER, UPPER, OTHER)], [0, 0, 0, 0])
        # the same tick with all four boxes ticked gives the same password
        self.assertEqual(session.compose(tick, len(password), 1, 1, 1, 1), password)


class AutoCopy(DialogTest):
    SENTINEL = b"sentinel left by the test"

    def toggle(self, expected):
        session.key("alt+o")
        session.key("c")
        wait_for(lambda: self.dialog.menu_check() == expected, what=f"check mark {expected}")

    def test_toggle_and_copy(self):
        self.focus_slider()
        self.toggle(0)
        session.set_wine_clipboard(self.SENTINEL)
        self.assert_clipboard(self.SENTINEL)
        self.generate()
        self.assert_clipboard(self.SENTINEL)

        self.toggle(8)
        self.assert_clipboard(self.SENTINEL)  # turning it on copies nothing
        self.assert_clipboard(self.generate())


class Typing(DialogTest):
    def test_typed_text_is_limited_and_not_rated(self):
        self.focus_slider()
        password = self.generate()
        rating = self.dialog.text(STRENGTH)
        session.key("Tab")
        self.wait_for_focus(PASSWORD)
        session.key("ctrl+a", "BackSpace")
        session.type_text("x" * 300)
        wait_for(lambda: len(self.dialog.text(PASSWORD)) == 255, what="255 typed characters")
        session.type_text("yyy")
        session.key("shift+Tab")  # a key whose effect shows that the typing is done
        self.wait_for_focus(SLIDER)
        self.assertEqual(self.dialog.text(PASSWORD), b"x" * 255)
        self.assertEqual(self.dialog.text(STRENGTH), rating)
        self.assert_clipboard(password)  # typed text is not copied
        self.assertEqual(len(self.generate(clear=False)), 8)  # replaces the typed text


class TabOrder(DialogTest):
    def test_tab_visits_the_controls_in_template_order(self):
        self.focus_slider()
        for control in (PASSWORD, GENERATE, OTHER, DIGITS, LOWER, UPPER, SLIDER):
            session.key("Tab")
            self.wait_for_focus(control)
        for control in (UPPER, LOWER):
            session.key("shift+Tab")
            self.wait_for_focus(control)


class Frame(DialogTest):
    def test_frame_pixels(self):
        shadow = session.system_colour(COLOR_BTNSHADOW)
        white = (255, 255, 255)
        x0, y0 = self.dialog.geometry()["client_origin"]
        # (client x, client y, colour): the sides away from the controls, and
        # the corners, where each polyline starts and the next one takes over.
        cases = [(5, 7, white), (5, 60, white), (5, 135, white), (5, 142, white), (150, 7, white), (301, 7, white),
                 (302, 7, shadow), (302, 10, shadow), (302, 135, shadow), (302, 142, shadow), (250, 142, shadow),
                 (6, 142, shadow)]
        self.dialog.repaint()
        colours = session.pixels([(x0 + x, y0 + y) for x, y, _ in cases])
        for (x, y, expected), colour in zip(cases, colours):
            with self.subTest(x=x, y=y):
                self.assertEqual(colour, expected)
        inside = session.pixels([(x0 + 150, y0 + 112)])[0]  # between the edit box and the labels
        self.assertNotIn(inside, (white, shadow), "only the lines are drawn")


class Closing(DialogTest):
    def test_escape_changes_nothing(self):
        self.focus_slider()
        self.generate()
        before = [self.dialog.text(i) for i in (PASSWORD, STRENGTH, LENGTH_TEXT)] + list(self.settings())
        session.key("Escape", "Right")  # Right shows when Escape has been handled
        self.wait_for_slider(9)
        session.key("Left")
        self.wait_for_slider(8)
        after = [self.dialog.text(i) for i in (PASSWORD, STRENGTH)] + [b"8"] + list(self.settings())
        self.assertEqual(after, before)

    def test_alt_f4_ends_with_exit_code_0(self):
        dialog = session.launch("ignored", "arguments")
        dialog.move_to(0, 0)
        dialog.focus()
        session.key("alt+F4")
        self.assertEqual(dialog.exit_code(), 0)

    def test_close_button_ends_with_exit_code_0(self):
        dialog = session.launch()
        left, top, right, _ = dialog.geometry()["window"]
        _, client_top = dialog.geometry()["client_origin"]
        # The caption's last button, drawn by Wine, sits at the top right.
        session.click(right - 12, top + (client_top - top) // 4 + 2)
        self.assertEqual(dialog.exit_code(), 0)

    def test_two_copies_are_independent(self):
        other = session.launch()
        try:
            other.move_to(0, 0)  # beside the first copy, which stays centred
            other.focus()
            session.key("alt+o")
            session.key("c")
            wait_for(lambda: other.menu_check() == 0, what="the other copy's check mark")
            own_before = self.dialog.text(PASSWORD)
            session.key("Return")
            wait_for(lambda: other.text(PASSWORD), what="the other copy's password")
            self.assertEqual(self.dialog.menu_check(), 8)
            self.assertEqual(self.dialog.text(PASSWORD), own_before)
            self.dialog.focus()
            self.focus_slider()
            self.assert_clipboard(self.generate())
            self.assertEqual(other.menu_check(), 0)
        finally:
            other.kill()


class RepeatedWork(DialogTest):
    def test_2000_generations_and_repaints(self):
        self.focus_slider()
        self.generate()
        self.dialog.repaint()
        objects = self.dialog.gdi_objects()
        self.dialog.command(GENERATE, 2000)
        self.dialog.repaint(2000)
        self.assertLessEqual(self.dialog.gdi_objects(), objects, "GDI objects left behind")
        self.assert_clipboard(self.generate())

    def test_the_measure_sees_a_leak(self):
        objects = self.dialog.gdi_objects()
        self.assertEqual(int(self.dialog.ask("inside CreateTenPens")), 10)
        self.assertEqual(self.dialog.gdi_objects(), objects + 10)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
