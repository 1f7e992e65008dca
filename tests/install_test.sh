#!/usr/bin/env bash
# cmake --install puts qelvo-cli and its manual page under a prefix; the
# page renders and names every option of the program's --help.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
program=$prefix/bin/qelvo-cli
page=$prefix/share/man/man1/qelvo-cli.1
[ "$("$program" --version)" = "qelvo-cli 1.9" ] || { echo "installed program: wrong --version"; exit 1; }
rendered=$(LANG=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1)
grep -q '^NAME' <<<"$rendered" || { echo "manual page does not render: $rendered"; exit 1; }
for option in $("$program" --help | grep -o -- '--[a-z]*' | sort -u); do
  grep -q -- "$option" <<<"$rendered" || { echo "manual page lacks $option"; exit 1; }
done
echo "installed: bin/qelvo-cli, share/man/man1/qelvo-cli.1"
