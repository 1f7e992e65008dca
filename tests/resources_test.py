#!/usr/bin/python3
"""Checks the compiled resources of the built Windows program, byte by byte.

    resources_test.py path/to/qelvo.exe

The expected templates are built here from their field values, so a failure
names the field that differs.
"""
import os
import struct
import sys
import unittest

import pefile

EXE = None
LANG_ZH_CN = 2052
RT_ICON, RT_MENU, RT_DIALOG, RT_GROUP_ICON = 3, 4, 5, 14

WS_VISIBLE, WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX = 0x10000000, 0x00C00000, 0x00080000, 0x00020000
WS_CHILD, WS_TABSTOP = 0x40000000, 0x00010000
DS_CENTER, DS_SETFONT = 0x0800, 0x0040
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
TRACKBAR = "msctls_trackbar32"

# The caption is fixed with the dialog, whatever the version (ui/qelvo.rc).
DIALOG = dict(help=0, ex_style=0, style=WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_SETFONT,
              x=109, y=61, cx=153, cy=84, caption="Qelvo V1.9", points=12, weight=400, italic=0, charset=134,
              face="宋体")
CHECKBOX = WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x3
TEXT = WS_CHILD | WS_VISIBLE
# (id, class, text, style, extended style, x, y, w, h), in template order.
CONTROLS = [
    (1005, TRACKBAR, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x61, 0, 3, 19, 135, 22),
    (1007, EDIT, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x80, 0x200, 6, 42, 102, 12),
    (1008, BUTTON, "产  生", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 112, 42, 32, 12),
    (1004, BUTTON, "其它", CHECKBOX, 0, 6, 9, 25, 8),
    (1001, BUTTON, "数字", CHECKBOX, 0, 34, 9, 25, 7),
    (1002, BUTTON, "小写字母", CHECKBOX, 0, 63, 9, 41, 9),
    (1003, BUTTON, "大写字母", CHECKBOX, 0, 106, 9, 41, 9),
    (1006, STATIC, "8", TEXT, 0, 141, 21, 9, 9),
    (1009, STATIC, "密码强度：", TEXT, 0, 6, 58, 41, 9),
    (1010, STATIC, "", TEXT, 0, 48, 58, 33, 9),
]
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def name_or_ordinal(value):
    return struct.pack("<HH", 0xFFFF, value) if isinstance(value, int) else utf16z(value)


def expected_dialog_header():
    d = DIALOG
    return (struct.pack("<HHIIIHhhhh", 1, 0xFFFF, d["help"], d["ex_style"], d["style"], len(CONTROLS), d["x"], d["y"],
                        d["cx"], d["cy"]) + b"\0\0" + b"\0\0" + utf16z(d["caption"]) +
            struct.pack("<HHBB", d["points"], d["weight"], d["italic"], d["charset"]) + utf16z(d["face"]))


def expected_control(control):
    ident, cls, text, style, ex_style, x, y, w, h = control
    return (struct.pack("<IIIhhhhI", 0, ex_style, style, x, y, w, h, ident) + name_or_ordinal(cls) + utf16z(text) +
            struct.pack("<H", 0))


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def read_resources(path):
    pe = pefile.PE(path)
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rname in rtype.directory.entries:
            for rlang in rname.directory.entries:
                entry = rlang.data.struct
                found[(rtype.id, rname.id if rname.id is not None else str(rname.name), rlang.id)] = \
                    pe.get_data(entry.OffsetToData, entry.Size)
    return found


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.resources = read_resources(EXE)

    def data(self, rtype, number):
        return self.resources[(rtype, number, LANG_ZH_CN)]

    def test_exactly_four_resources_in_chinese_with_their_sizes(self):
        sizes = {key: len(value) for key, value in self.resources.items()}
        self.assertEqual(sizes, {(RT_ICON, 1, LANG_ZH_CN): 744, (RT_GROUP_ICON, 100, LANG_ZH_CN): 20,
                                 (RT_MENU, 10000, LANG_ZH_CN): 50, (RT_DIALOG, 1000, LANG_ZH_CN): 464})

    def test_dialog_header(self):
        header = expected_dialog_header()
        self.assertEqual(len(header), 64)
        actual = self.data(RT_DIALOG, 1000)[:len(header)]
        version, signature, help_id, ex_style, style, count, x, y, cx, cy = struct.unpack_from("<HHIIIHhhhh", actual)
        self.assertEqual((version, signature), (1, 0xFFFF), "an extended template")
        self.assertEqual(style, 0x10CA0840, hex(style))
        self.assertEqual((help_id, ex_style, count, x, y, cx, cy), (0, 0, 10, 109, 61, 153, 84))
        self.assertEqual(actual, header)

    def test_dialog_controls_in_order(self):
        data = self.data(RT_DIALOG, 1000)
        offset = len(expected_dialog_header())
        for control in CONTROLS:
            with self.subTest(id=control[0]):
                expected = expected_control(control)
                actual = data[offset:offset + len(expected)]
                style, = struct.unpack_from("<I", actual, 8)
                self.assertEqual(style, control[3], f"style {style:#x}")
                self.assertEqual(actual, expected)
                offset += len(expected)
                if control is not CONTROLS[-1]:
                    offset += -offset % 4
        self.assertEqual(offset, len(data), "nothing after the last control")

    def test_whole_dialog_template(self):
        template = pad4(expected_dialog_header())
        for i, control in enumerate(CONTROLS):
            item = expected_control(control)
            template += item if i == len(CONTROLS) - 1 else pad4(item)
        self.assertEqual(len(template), 464)
        self.assertEqual(self.data(RT_DIALOG, 1000), template)

    def test_menu(self):
        MF_POPUP, MF_END, MF_CHECKED = 0x10, 0x80, 0x08
        expected = (struct.pack("<HH", 0, 0) + struct.pack("<H", MF_POPUP | MF_END) + utf16z("设置(&O)") +
                    struct.pack("<HH", MF_CHECKED | MF_END, 10002) + utf16z("自动复制到剪贴板(&C)"))
        self.assertEqual(len(expected), 50)
        self.assertEqual(self.data(RT_MENU, 10000), expected)

    def test_icon_group(self):
        expected = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 32, 32, 16, 0, 1, 4, 744, 1)
        self.assertEqual(self.data(RT_GROUP_ICON, 100), expected)

    def test_icon_image(self):
        image = self.data(RT_ICON, 1)
        self.assertEqual(image[:40], struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, 640, 0, 0, 0, 0))
        palette = [tuple(image[40 + 4 * i:40 + 4 * i + 3][::-1]) for i in range(16)]
        self.assertEqual(palette, PALETTE)
        self.assertEqual([image[43 + 4 * i] for i in range(16)], [0] * 16, "reserved palette bytes")
        pixels = image[104:616]
        used = {b >> 4 for b in pixels} | {b & 15 for b in pixels}
        self.assertEqual(used, {0, 9}, "black and red only")
        self.assertEqual(image[616:], bytes(128), "mask all zero: every pixel opaque")


class IconSource(unittest.TestCase):
    def test_icon_file_is_made_from_its_picture(self):
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        sys.path.insert(0, os.path.join(root, "tools"))
        import make_icon
        made = make_icon.icon_file(make_icon.icon_image(make_icon.read_picture(os.path.join(root, "ui",
                                                                                            "qelvo_icon.txt"))))
        with open(os.path.join(root, "ui", "qelvo.ico"), "rb") as f:
            self.assertEqual(f.read(), made, "run tools/make_icon.py ui/qelvo_icon.txt ui/qelvo.ico")
        self.assertEqual(made[22:], read_resources(EXE)[(RT_ICON, 1, LANG_ZH_CN)])


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
