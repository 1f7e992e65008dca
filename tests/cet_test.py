#!/usr/bin/python3
"""Checks that an x86-64 Linux program is built for control-flow protection
(CET): its code has ENDBR64 landing pads, each object of its own carries the
IBT and SHSTK properties, and the program carries them too, unless the C
library's start files, which every program links, lack them (Debian 12's
do), in which case it says so.

    cet_test.py [--compiler CXX] PROGRAM [OBJECT_OR_ARCHIVE]...
"""
import argparse
import os
import re
import subprocess
import sys

WANTED = {"IBT", "SHSTK"}
# The objects the compiler driver links into every PIE program.
START_FILES = ("Scrt1.o", "crti.o", "crtbeginS.o", "crtendS.o", "crtn.o")


def features(path):
    """The x86 features of each ELF file at path (an archive: of each
    member), by readelf's name for it."""
    notes = subprocess.run(["readelf", "-n", "--wide", path], capture_output=True, text=True, check=True).stdout
    found = {}
    name = path
    for line in notes.splitlines():
        if line.startswith("File: "):
            name = line[len("File: "):]
        found.setdefault(name, set())
        match = re.search(r"x86 feature: (.*)", line)
        if match:
            found[name] |= {feature.strip() for feature in match.group(1).split(",")}
    if len(found) > 1:  # an archive's members
        found.pop(path, None)
    return found or {path: set()}


def property_line(path):
    notes = subprocess.run(["readelf", "-n", "--wide", path], capture_output=True, text=True, check=True).stdout
    found = re.findall(r"Properties: (.*)", notes)
    return "; ".join(found) if found else "no properties"


def main_address(program):
    """The address of main, read from _start, which loads it for
    __libc_start_main (lea main(%rip),%rdi): works on a stripped program."""
    header = subprocess.run(["readelf", "-h", program], capture_output=True, text=True, check=True).stdout
    entry = int(re.search(r"Entry point address:\s*0x([0-9a-f]+)", header).group(1), 16)
    code = subprocess.run(["objdump", "-d", f"--start-address={entry}", f"--stop-address={entry + 64}", program],
                          capture_output=True, text=True, check=True).stdout
    match = re.search(r"lea\s+-?0x[0-9a-f]+\(%rip\),%rdi\s+# ([0-9a-f]+)", code)
    if not match:
        sys.exit(f"FAIL: {program}: _start does not load main's address as expected:\n{code}")
    return int(match.group(1), 16)


def first_instruction(program, address):
    code = subprocess.run(["objdump", "-d", f"--start-address={address}", f"--stop-address={address + 4}", program],
                          capture_output=True, text=True, check=True).stdout
    lines = [line for line in code.splitlines() if re.match(r"\s*[0-9a-f]+:\t", line)]
    return lines[0].split("\t")[-1].strip() if lines else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", default="c++")
    parser.add_argument("program")
    parser.add_argument("objects", nargs="*")
    args = parser.parse_args()
    failures = []

    instruction = first_instruction(args.program, main_address(args.program))
    print(f"main starts with: {instruction}")
    if instruction != "endbr64":
        failures.append("main does not start with ENDBR64: the code is not built with -fcf-protection")

    for path in args.objects:
        lacking = [(name, WANTED - found) for name, found in features(path).items() if not WANTED <= found]
        failures += [f"{name} lacks {', '.join(sorted(missing))}" for name, missing in lacking]
        if not lacking:
            print(f"every object of {path}: IBT, SHSTK")

    start_files = [os.path.realpath(subprocess.run([args.compiler, f"-print-file-name={name}"], capture_output=True,
                                                   text=True, check=True).stdout.strip()) for name in START_FILES]
    lacking = [path for path in start_files if not WANTED <= features(path).get(path, set())]
    print(f"{args.program}: {property_line(args.program)}")
    program_features = features(args.program).get(args.program, set())
    if lacking:
        print("the C library's start files lack IBT and SHSTK, so no program linked here carries them:",
              ", ".join(lacking))
    elif not WANTED <= program_features:
        failures.append(f"{args.program} lacks {', '.join(sorted(WANTED - program_features))}, "
                        "though every start file has them")

    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
