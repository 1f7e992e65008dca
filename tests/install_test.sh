#!/usr/bin/env bash
# cmake --install puts qelvo-cli, its manual page and its bash completion
# under a prefix; the page renders with the sections a reader looks for, and
# names every option of the program's --help unbroken, however narrow.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
program=$prefix/bin/qelvo-cli
page=$prefix/share/man/man1/qelvo-cli.1
completion=$prefix/share/bash-completion/completions/qelvo-cli
[ "$("$program" --version)" = "qelvo-cli 1.9" ] || { echo "installed program: wrong --version"; exit 1; }
[ -f "$completion" ] || { echo "no bash completion at $completion"; exit 1; }
for width in 80 50; do
  rendered=$(LANG=C.UTF-8 MANWIDTH=$width man -l "$page" 2>&1)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" <<<"$rendered" || { echo "manual page lacks $section at width $width"; exit 1; }
  done
  for option in $("$program" --help | grep -o -- '--[a-z-]*[a-z]' | sort -u); do
    grep -q -- "$option" <<<"$rendered" || { echo "manual page lacks $option whole at width $width"; exit 1; }
  done
  if [ "$width" = 80 ]; then
    grep -q 'pwgen(1)' <<<"$rendered" || { echo "manual page does not point to pwgen(1)"; exit 1; }
    grep -q '极度安全 extremely safe' <<<"$rendered" || { echo "manual page lacks the ratings"; exit 1; }
  fi
done
echo "installed: bin/qelvo-cli, share/man/man1/qelvo-cli.1, share/bash-completion/completions/qelvo-cli"
