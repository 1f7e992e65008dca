#!/usr/bin/python3
"""What a 32-bit Windows program needs to run under Wine on this machine,
built once inside a build folder and reused.

The kernel runs no 32-bit code, so the prefix is a 64-bit one made by
wine64: its services, explorer (with the X clipboard) and winedevice are
native 64-bit processes, and only a 32-bit program's own process runs
Debian's 32-bit Wine loader, under qemu-i386. That loader and the 32-bit
libraries come from Debian's i386 packages, unpacked into a private root
(installing wine32:i386 would replace much of the system's own packages).

    BUILD/wine32/                     the private root
        usr/lib/wine/wine64           a copy of the 64-bit loader: Wine finds
                                      its own folder through /proc/self/exe
        usr/lib/wine/wine             the 32-bit loader
        usr/lib/wine/wine-preloader   how Wine starts every 32-bit process:
                                      the 32-bit loader under qemu-i386, with
                                      the two shims of tools/wine32/ preloaded
        usr/lib/i386-linux-gnu/...    Wine's 32-bit libraries and the
                                      libraries they load
        usr/lib/x86_64-linux-gnu/wine, usr/share/wine
                                      links to the system's 64-bit Wine

    wine32_layout.py BUILD_DIR   builds the layout (if needed), prints the loader
    wine32_layout.py --fetch     fills the package cache only (scripts/setup)
    wine32_layout.py --fetched   exits 0 when the cache is filled
"""
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHIMS = ["noreplace_shim", "trapno_shim"]  # sources in tools/wine32/
LAYOUT_VERSION = "1"

# Wine's own packages, at the installed 64-bit Wine's version, and the 32-bit
# libraries that its loader, X11 driver and font code load (an unpacked
# package brings none of its dependencies).
WINE_PACKAGES = ["libwine", "wine32"]
LIBRARIES = ["libc6", "libgcc-s1", "libunwind8", "liblzma5",
             "libx11-6", "libxcb1", "libxau6", "libxdmcp6", "libbsd0", "libmd0", "libxext6", "libxrender1",
             "libfreetype6", "libpng16-16", "zlib1g", "libbrotli1", "libfontconfig1", "libexpat1"]
# Where scripts/setup leaves the packages; without it, each build folder
# fetches its own.
DEB_CACHE = "/var/cache/qelvo/i386-debs"

SYSTEM_WINE64 = "/usr/lib/wine/wine64"
SYSTEM_WINE_LIBS = "/usr/lib/x86_64-linux-gnu/wine"
WINE_DATA = "/usr/share/wine"
I386_WINDOWS = "usr/lib/i386-linux-gnu/wine/i386-windows"


def wine_version():
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libwine:amd64"], check=True,
                          capture_output=True, text=True).stdout


def wanted_packages():
    """name:i386=version for Wine's own packages, name:i386 for the rest."""
    version = wine_version()
    return [f"{name}:i386={version}" for name in WINE_PACKAGES] + [f"{name}:i386" for name in LIBRARIES]


def fetched(folder):
    """True when folder holds the packages for the installed Wine."""
    complete = os.path.join(folder, "complete")
    return os.path.exists(complete) and open(complete).read() == "\n".join(wanted_packages()) + "\n"


def fetch(folder):
    """Downloads the packages into folder unless it already holds them all;
    returns the .deb files."""
    packages = wanted_packages()
    complete = os.path.join(folder, "complete")
    if not fetched(folder):
        os.makedirs(folder, exist_ok=True)
        for old in glob.glob(os.path.join(folder, "*.deb")):
            os.remove(old)
        result = subprocess.run(["apt-get", "download", "-qq", *packages], cwd=folder, capture_output=True,
                                text=True)
        if result.returncode != 0:
            raise RuntimeError("apt-get download failed (did scripts/setup add the i386 architecture?):\n"
                               + result.stderr)
        with open(complete, "w") as stamp:
            stamp.write("\n".join(packages) + "\n")
    return sorted(glob.glob(os.path.join(folder, "*.deb")))


def debs(build_dir):
    """The packages: from the shared cache when it is complete or can be
    filled, else fetched into the build folder."""
    try:
        return fetch(DEB_CACHE)
    except (OSError, RuntimeError):
        return fetch(os.path.join(build_dir, "i386-debs"))


def unpack(deb, root):
    if os.path.basename(deb).startswith("libwine_"):  # only the 32-bit parts; the rest is the system's
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", root, "--wildcards", "./usr/lib/i386-linux-gnu/wine/i386-*"],
                       stdin=tar.stdout, check=True)
        tar.stdout.close()
        if tar.wait() != 0:
            raise RuntimeError(f"cannot unpack {deb}")
    else:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)


def builtin_zlib(root):
    """The i386 zlib1.dll that Wine's Windows-side libraries import. Its
    package's set-up step (skipped by unpacking) copies MinGW's zlib1.dll,
    marked in its DOS stub as a Wine built-in DLL."""
    with open("/usr/i686-w64-mingw32/lib/zlib1.dll", "rb") as mingw:
        data = mingw.read()
    with open(os.path.join(root, I386_WINDOWS, "zlib1.dll"), "wb") as out:
        out.write(data[:64] + b"Wine builtin DLL" + bytes(16) + data[96:])


def build(root, build_dir):
    for deb in debs(build_dir):
        unpack(deb, root)
    builtin_zlib(root)

    # The 32-bit dynamic loader searches the root's own libraries first.
    with open(os.path.join(root, "etc", "ld.so.conf"), "w") as conf:
        conf.write("/lib/i386-linux-gnu\n/usr/lib/i386-linux-gnu\n")
    subprocess.run(["ldconfig", "-r", root], check=True)

    os.makedirs(os.path.join(root, "usr", "lib", "x86_64-linux-gnu"))
    os.symlink(SYSTEM_WINE_LIBS, os.path.join(root, "usr", "lib", "x86_64-linux-gnu", "wine"))
    # The system's data folder: the same wine.inf as the system's wine64
    # sees, so a prefix made by that one is not taken for out of date.
    os.makedirs(os.path.join(root, "usr", "share"), exist_ok=True)
    os.symlink(WINE_DATA, os.path.join(root, "usr", "share", "wine"))

    bin_dir = os.path.join(root, "usr", "lib", "wine")
    shutil.copy2(SYSTEM_WINE64, os.path.join(bin_dir, "wine64"))
    shims = []
    for shim in SHIMS:
        target = os.path.join(bin_dir, shim + ".so")
        subprocess.run(["gcc", "-m32", "-O2", "-shared", "-fPIC", "-o", target,
                        os.path.join(HERE, "wine32", shim + ".c"), "-ldl"], check=True)
        shims.append(target)

    # Wine starts a process of the other width through "wine-preloader" (or
    # "wine64-preloader") beside its loader, the loader's name as first
    # argument; here that is the 32-bit loader under qemu-i386. The root path
    # is the final one, which the caller renames this folder to.
    final_root = os.path.join(build_dir, "wine32")
    final_bin = os.path.join(final_root, "usr", "lib", "wine")
    preload = ":".join(os.path.join(final_bin, os.path.basename(s)) for s in shims)
    preloader = os.path.join(bin_dir, "wine-preloader")
    with open(preloader, "w") as script:
        script.write("#!/bin/sh\n"
                     "# Started by Wine as: wine-preloader wine ARGS...\n"
                     "shift\n"
                     f"exec qemu-i386 -L '{final_root}' -E 'LD_PRELOAD={preload}' '{final_bin}/wine' \"$@\"\n")
    os.chmod(preloader, 0o755)


def loader(build_dir):
    """Builds the layout in build_dir unless it is there; returns the path of
    the 64-bit loader to start Wine with."""
    build_dir = os.path.abspath(build_dir)
    root = os.path.join(build_dir, "wine32")
    stamp = os.path.join(root, "layout")
    shims = hashlib.sha256()
    for shim in SHIMS:
        with open(os.path.join(HERE, "wine32", shim + ".c"), "rb") as source:
            shims.update(source.read())
    wanted = f"{LAYOUT_VERSION} {wine_version()} {shims.hexdigest()[:16]} {root}\n"
    if not (os.path.exists(stamp) and open(stamp).read() == wanted):
        scratch = tempfile.mkdtemp(prefix="wine32.", dir=build_dir)
        try:
            build(scratch, build_dir)
            with open(os.path.join(scratch, "layout"), "w") as out:
                out.write(wanted)
            shutil.rmtree(root, ignore_errors=True)
            os.rename(scratch, root)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    return os.path.join(root, "usr", "lib", "wine", "wine64")


def fill_syswow64(build_dir, prefix):
    """Links the i386 built-in PE files into the prefix's C:\\windows\\syswow64,
    where a 32-bit process finds its system DLLs. (wineboot would run the
    32-bit rundll32 to do it.) The 16-bit ones and the drivers are left out:
    nothing here runs them."""
    source = os.path.join(os.path.abspath(build_dir), "wine32", I386_WINDOWS)
    target = os.path.join(prefix, "drive_c", "windows", "syswow64")
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        if name.endswith(("16", ".vxd", ".sys", ".ds", ".msstyles")):
            continue
        link = os.path.join(target, name)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(source, name), link)


def main():
    if sys.argv[1:] == ["--fetch"]:
        fetch(DEB_CACHE)
    elif sys.argv[1:] == ["--fetched"]:
        try:
            sys.exit(0 if fetched(DEB_CACHE) else 1)
        except (OSError, subprocess.CalledProcessError):  # no Wine installed yet
            sys.exit(1)
    elif len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        print(loader(sys.argv[1]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
