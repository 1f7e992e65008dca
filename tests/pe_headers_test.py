#!/usr/bin/python3
"""Checks the headers and imports of a built Windows program: the dialog,
or with --console the command-line program.

    pe_headers_test.py path/to/qelvo.exe
    pe_headers_test.py --console path/to/qelvo-cli.exe
"""
import sys
import unittest

import pefile

EXE = None
CONSOLE = False
# DLLs every Windows has, and of them what each program may import: the
# console program needs shell32 only for its wide command line, and advapi32
# only for the random seed of its stack canary (libssp's CryptGenRandom).
DIALOG_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll"}
CONSOLE_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "advapi32.dll"}
# What libssp prints when a check fails: the stack canary's, and that of the
# checked string and memory functions of _FORTIFY_SOURCE. Only the console
# program, which reads outside input, is built with them; the dialog's bytes
# stay as they are.
STACK_PROTECTOR_TEXT = b"*** stack smashing detected ***"
FORTIFY_TEXT = b"*** buffer overflow detected ***"
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020


class ProgramHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, CONSOLE_DLLS if CONSOLE else DIALOG_DLLS, "a DLL that a bare Windows lacks")
        if not CONSOLE:
            self.assertIn("comctl32.dll", imported)

    def test_subsystem(self):
        subsystem = "IMAGE_SUBSYSTEM_WINDOWS_CUI" if CONSOLE else "IMAGE_SUBSYSTEM_WINDOWS_GUI"
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE[subsystem])
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & 0x2000, "an executable, not a DLL")

    def test_protections(self):
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        self.assertTrue(flags & 0x0040, "dynamic base")
        self.assertTrue(flags & 0x0100, "NX compatible")
        if self.pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
            self.assertTrue(flags & 0x0020, "high-entropy address space")
        relocations = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
        self.assertGreater(relocations.Size, 0, "relocations, without which a dynamic base cannot move")

    def test_hardened_only_where_it_reads_outside_input(self):
        with open(EXE, "rb") as program:
            image = program.read()
        hardened = {
            "stack protector": STACK_PROTECTOR_TEXT in image,
            "fortified functions": FORTIFY_TEXT in image,
            "large-address-aware": bool(self.pe.FILE_HEADER.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE),
        }
        if CONSOLE:
            self.assertEqual(hardened, dict.fromkeys(hardened, True))
        else:
            if self.pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
                del hardened["large-address-aware"]  # the linker's default for 64-bit programs
            self.assertEqual(hardened, dict.fromkeys(hardened, False), "the dialog's bytes changed")

    def test_stripped(self):
        self.assertEqual(self.pe.FILE_HEADER.NumberOfSymbols, 0, "a symbol table")
        names = [section.Name.rstrip(b"\0").decode() for section in self.pe.sections]
        self.assertEqual([name for name in names if name.startswith((".debug", "/"))], [], "debugging sections")

    def test_reproducible(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0, "no time stamp")


if __name__ == "__main__":
    if sys.argv[1] == "--console":
        CONSOLE = True
        sys.argv.pop(1)
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
