#!/usr/bin/env bash
# The release, checked. scripts/release writes dist/ from the committed tree,
# with the Windows programs of the tested build; then: the checksums hold;
# the zip holds the tested qelvo.exe and the tested build's qelvo-audit.exe;
# the zip and the Debian package hold what they should; lintian reports no
# error and no warning; the package's qelvo-cli, built from the source
# tarball with the README's commands, runs, and is built for control-flow
# protection; and a release from another clone, built whole beside the
# first, gives the same bytes in all four files, which also shows that a
# clean build elsewhere gives the tested programs' bytes.
#
#   tests/release_test.sh TESTED_QELVO_EXE
set -euo pipefail
tested=$(realpath "$1")
tested_build=$(realpath "$(dirname "$tested")/..")
tested_audit=$tested_build/audit_window/qelvo-audit.exe
cd "$(dirname "$0")/.."
repo=$PWD
export LC_ALL=C.UTF-8  # the guide's Chinese name, as unzip lists it

version=$(tools/project-version CMakeLists.txt)
zip=qelvo-$version-win32.zip
deb=qelvo-cli_$version-1_amd64.deb
tarball=qelvo-$version.tar.gz
scratch=$(mktemp -d)
second=
trap '[ -z "$second" ] || kill "$second" 2>/dev/null; wait; rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The second release, from another clone of the same commit, built whole
# while the first is made and checked.
git clone --quiet --shared --no-checkout "$repo" "$scratch/clone"
git -C "$scratch/clone" checkout --quiet --detach "$(git rev-parse HEAD)"
(
  started=$SECONDS
  "$scratch/clone/scripts/release" >"$scratch/second.log" 2>&1
  echo $((SECONDS - started)) >"$scratch/second.seconds"
) &
second=$!

scripts/release --windows-build "$tested_build"
release_seconds=$SECONDS
cd dist

echo "-- checksums"
sha256sum -c SHA256SUMS
[ "$(awk '{ print $2 }' SHA256SUMS | sort)" = "$(printf '%s\n' "$zip" "$deb" "$tarball" | sort)" ] ||
  fail "SHA256SUMS does not name exactly the three files"

echo "-- the Windows zip"
[ "$(unzip -Z1 "$zip")" = "$(printf '%s\n' LICENSE.txt README.txt qelvo-audit.exe qelvo-cli.exe qelvo.exe 说明.txt)" ] ||
  fail "$zip holds: $(unzip -Z1 "$zip" | tr '\n' ' ')"
for program in "$tested" "$tested_audit"; do
  unzip -p "$zip" "${program##*/}" | cmp - "$program" || fail "the zip's ${program##*/} is not the tested $program"
  echo "${program##*/}: the tested program ($(sha256sum <"$program" | cut -c1-16)...)"
done
unzip -q "$zip" -d "$scratch/zip"
x86_64-w64-mingw32-objdump -f "$scratch/zip/qelvo-cli.exe" | grep -q 'file format pei-i386' ||
  fail "qelvo-cli.exe is not the 32-bit program"
/usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).getinfo("说明.txt").flag_bits & 0x800 == 0)' \
  "$zip" || fail "说明.txt is not marked as a UTF-8 name"
guides=(README.txt 说明.txt)
for text in "${guides[@]}" LICENSE.txt; do
  # Every line ends in CR LF; the guides are UTF-8 with a byte-order mark.
  ! grep -q $'[^\r]$\|^$' "$scratch/zip/$text" || fail "$text has a line without CR LF"
  iconv -f UTF-8 -t UTF-8 "$scratch/zip/$text" >/dev/null || fail "$text is not UTF-8"
done
for text in "${guides[@]}"; do
  [ "$(head -c 3 "$scratch/zip/$text")" = $'\xef\xbb\xbf' ] || fail "$text lacks the byte-order mark"
  # For the zip's readers: each program named, no Markdown, no build.
  for program in qelvo.exe qelvo-audit.exe qelvo-cli.exe; do
    grep -q "$program" "$scratch/zip/$text" || fail "$text does not name $program"
  done
  ! grep -q '](\|```\|cmake\|\.md\b' "$scratch/zip/$text" || fail "$text holds Markdown or build instructions"
done
echo "qelvo-cli.exe 32-bit; the guides (UTF-8 with BOM, 说明.txt's name marked UTF-8) and LICENSE.txt with CR LF"

echo "-- the Debian package: lintian"
lintian_output=$(lintian --display-info --display-experimental --pedantic --show-overrides "$deb" 2>&1 |
  grep -v '^running with root privileges' || true)
echo "${lintian_output:-(no output)}"
! grep -q '^[EW]:' <<<"$lintian_output" || fail "lintian reports an error or a warning"

echo "-- the Debian package: contents"
expected_files="-rwxr-xr-x root/root ./usr/bin/qelvo-cli
-rw-r--r-- root/root ./usr/share/bash-completion/completions/qelvo-cli
-rw-r--r-- root/root ./usr/share/doc/qelvo-cli/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/qelvo-cli/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/qelvo-cli
-rw-r--r-- root/root ./usr/share/locale/zh_CN/LC_MESSAGES/qelvo-cli.mo
-rw-r--r-- root/root ./usr/share/man/man1/qelvo-cli.1.gz
-rw-r--r-- root/root ./usr/share/man/zh_CN/man1/qelvo-cli.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }')
[ "$files" = "$expected_files" ] || fail "$deb holds:
$files"
echo "$files"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "no Depends on libc6"
dpkg-deb -x "$deb" "$scratch/deb"
program=$scratch/deb/usr/bin/qelvo-cli
[ "$("$program" --version)" = "qelvo-cli $version" ] || fail "the package's qelvo-cli: wrong --version"
[ "$("$program" --tick 1000)" = CYwGQknM ] || fail "the package's qelvo-cli: wrong password for tick 1000"
for page in man1 zh_CN/man1; do
  zcat "$scratch/deb/usr/share/man/$page/qelvo-cli.1.gz" | grep -q '^\.TH QELVO-CLI' || fail "no manual page in $page"
done
[ "$(LANGUAGE='' LC_ALL=zh_CN.UTF-8 "$program" --frobnicate 2>&1)" = "qelvo-cli: 未知选项 '--frobnicate'；用法见 qelvo-cli --help" ] ||
  fail "the package's qelvo-cli does not find its Chinese catalogue"
head -1 "$scratch/deb/usr/share/doc/qelvo-cli/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
zcat "$scratch/deb/usr/share/doc/qelvo-cli/changelog.Debian.gz" | head -1 | grep -q "^qelvo ($version-1) " ||
  fail "changelog.Debian.gz is not for $version-1"
echo "the package's qelvo-cli runs, in Chinese too; manual pages, machine-readable copyright, changelog"

echo "-- the Debian package: control-flow protection"
/usr/bin/python3 "$repo/tests/cet_test.py" "$program" || fail "the package's qelvo-cli is not built for control-flow protection"

echo "-- the source: the README's commands build qelvo-cli from it"
# scripts/release built the package's qelvo-cli from the unpacked tarball
# with these very commands; they must be the ones the README gives.
for command in 'cmake -S . -B build/cli -DQELVO_TESTS=OFF' 'cmake --build build/cli'; do
  grep -qF "$command" "$repo/README.md" || fail "README.md does not give: $command"
  grep -qF "$command" "$repo/scripts/release" || fail "scripts/release does not run: $command"
done
tar -tzf "$tarball" | grep -v "^qelvo-$version/" && fail "$tarball holds entries outside qelvo-$version/"
echo "$tarball: $(tar -tzf "$tarball" | wc -l) entries under qelvo-$version/, built with the README's commands"

echo "-- a release from another clone, built whole, gives the same bytes"
status=0
wait "$second" || status=$?
second=
((status == 0)) || fail "the release from another clone failed (status $status): $(tail -n 20 "$scratch/second.log")"
for file in "$zip" "$deb" "$tarball" SHA256SUMS; do
  cmp "$file" "$scratch/clone/dist/$file" ||
    fail "$file differs from the clean release's (uncommitted changes in the tested build? a release is built from HEAD)"
  echo "$file: identical"
done
echo "release ${release_seconds} s (with the tested Windows programs), the second from another clone $(cat \
  "$scratch/second.seconds") s beside it; all of this ${SECONDS} s"
