#!/usr/bin/python3
"""Checks the headers and imports of a built Windows program: the dialog,
with --console the command-line program, with --audit-window the audit
window (and its manifest).

    pe_headers_test.py path/to/qelvo.exe
    pe_headers_test.py --console path/to/qelvo-cli.exe
    pe_headers_test.py --audit-window path/to/qelvo-audit.exe
"""
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pefile

EXE = None
KIND = "dialog"
# Only what a bare Windows has. The dialog needs comctl32 for its slider; the
# console program needs shell32 only for its wide command line; the audit
# window also the Open dialog (comdlg32) and dropped files (shell32). The
# programs that read outside input need advapi32 only for the random seed of
# their stack canary (libssp's CryptGenRandom).
ALLOWED_DLLS = {
    "dialog": {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll"},
    "console": {"kernel32.dll", "msvcrt.dll", "shell32.dll", "advapi32.dll"},
    "audit-window": {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "shell32.dll",
                     "msvcrt.dll", "advapi32.dll"},
}
RT_MANIFEST = 24
# What libssp prints when a check fails: the stack canary's, and that of the
# checked string and memory functions of _FORTIFY_SOURCE. Only the programs
# that read outside input are built with them; the dialog's bytes stay as
# they are.
STACK_PROTECTOR_TEXT = b"*** stack smashing detected ***"
FORTIFY_TEXT = b"*** buffer overflow detected ***"
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020


class ProgramHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, ALLOWED_DLLS[KIND], "a DLL that a bare Windows lacks")
        if KIND != "console":
            self.assertIn("comctl32.dll", imported)

    def test_subsystem(self):
        subsystem = "IMAGE_SUBSYSTEM_WINDOWS_CUI" if KIND == "console" else "IMAGE_SUBSYSTEM_WINDOWS_GUI"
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
        if KIND != "dialog":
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

    def test_manifest(self):
        """The audit window's: common controls 6 (the list's sort arrows),
        per-monitor DPI awareness v2 with the older per-monitor fallbacks,
        and no elevation."""
        if KIND != "audit-window":
            self.skipTest("the audit window's manifest")
        manifests = [entry for entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries if entry.id == RT_MANIFEST]
        self.assertEqual(len(manifests), 1, "one manifest")
        (name,) = manifests[0].directory.entries
        self.assertEqual(name.id, 1, "the manifest that creating the process reads")
        data = name.directory.entries[0].data.struct
        root = ElementTree.fromstring(self.pe.get_data(data.OffsetToData, data.Size))
        local = {element.tag.split("}")[-1]: element for element in root.iter()}
        controls = [identity.attrib for identity in root.iter() if identity.tag.endswith("assemblyIdentity")
                    and identity.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([c["version"] for c in controls], ["6.0.0.0"])
        self.assertEqual(local["dpiAwareness"].text, "PerMonitorV2, PerMonitor")
        self.assertEqual(local["dpiAware"].text, "true/pm")
        self.assertEqual(local["requestedExecutionLevel"].attrib["level"], "asInvoker")


if __name__ == "__main__":
    if sys.argv[1] in ("--console", "--audit-window"):
        KIND = sys.argv.pop(1)[2:]
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
