#!/usr/bin/env bash
# cmake --install puts qelvo-cli, its Chinese catalogue, its manual pages
# (English and Chinese) and its bash completion under a prefix; the installed
# program finds its catalogue there; each page renders with the sections a
# reader looks for, names every option of the program's --help unbroken
# however narrow, keeps each [option VALUE] of its synopsis on one line at
# every width from 60 to 120 columns, and says no paragraph twice.
set -euo pipefail
build_dir=$1 version=$2  # the build folder, and the version it was configured with
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
program=$prefix/bin/qelvo-cli
completion=$prefix/share/bash-completion/completions/qelvo-cli
[ "$("$program" --version)" = "qelvo-cli $version" ] || fail "installed program: wrong --version"
[ -f "$completion" ] || fail "no bash completion at $completion"
[ -f "$prefix/share/locale/zh_CN/LC_MESSAGES/qelvo-cli.mo" ] || fail "no Chinese catalogue"
[ "$(LANGUAGE='' LC_ALL=zh_CN.UTF-8 "$program" --length 2 2>&1)" = "qelvo-cli: 选项 --length 的参数应为 3 到 35 之间的整数，不能是 '2'" ] ||
  fail "the installed program does not speak Chinese"

# LANGUAGE, LOCALE, PAGE, the page's sections.
pages=(
  "English|C.UTF-8|man1|NAME|SYNOPSIS|DESCRIPTION|OPTIONS|AUDIT YOUR PASSWORD MANAGER|SECURITY|EXIT STATUS|EXAMPLES|SEE ALSO"
  "Chinese|zh_CN.UTF-8|zh_CN/man1|名称|摘要|描述|选项|审计密码管理器|安全性|退出状态|示例|参见"
)
for entry in "${pages[@]}"; do
  IFS='|' read -r -a fields <<<"$entry"
  language=${fields[0]} locale=${fields[1]} page=$prefix/share/man/${fields[2]}/qelvo-cli.1
  sections=("${fields[@]:3}")
  [ -f "$page" ] || fail "no $language manual page at $page"
  help=$(LANGUAGE='' LC_ALL=$locale "$program" --help)
  options=$(grep -o -- '--[a-z-]*[a-z]' <<<"$help" | sort -u)
  for width in 80 50; do
    rendered=$(LANG=$locale MANWIDTH=$width man -l "$page" 2>/dev/null)
    # The section headings, in their order.
    headings=$(grep -x '[^ ].*' <<<"$rendered" | sed '1d;$d')
    [ "$headings" = "$(printf '%s\n' "${sections[@]}")" ] ||
      fail "$language page at width $width: the sections are $(tr '\n' ',' <<<"$headings")"
    for option in $options; do
      grep -q -- "$option" <<<"$rendered" || fail "$language page lacks $option whole at width $width"
    done
  done
  # The name and synopsis at every width from 60 to 120, in one run of the
  # formatter man runs: each line closes every bracket it opens.
  head=$(awk '/^\.SH/ && ++sections == 3 { exit } { print }' "$page")
  for width in $(seq 60 120); do
    printf '.nr LL %sn\n.nr LT %sn\n%s\n' "$width" "$width" "$head"
  done | preconv -e UTF-8 | groff -mtty-char -man -Tutf8 -P-cbou 2>/dev/null |
    /usr/bin/python3 -c '
import sys, unicodedata
language, heading = sys.argv[1:]
def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
pages = sys.stdin.read().split("QELVO-CLI(1)", 1)[1].split("\nQELVO-CLI(1)")
assert len(pages) == 61, f"{language}: {len(pages)} pages, not 61"
for width, page in enumerate(pages, 60):
    header = "QELVO-CLI(1)" + page.split("\n")[0]
    assert columns(header) == width, f"{language}: a page {columns(header)} columns wide, not {width}"
    lines = page.split("\n" + heading + "\n")[1].split("\n\n")[0].split("\n")
    assert any("--show-passwords" in line for line in lines), f"{language} synopsis at width {width}: {lines}"
    for line in lines:
        assert line.count("[") == line.count("]"), f"{language} synopsis at width {width} breaks an option: {line}"
' "$language" "${sections[1]}" || fail "$language synopsis"
  rendered=$(LANG=$locale MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -q 'pwgen(1)' <<<"$rendered" || fail "$language page does not point to pwgen(1)"
  grep -q '极度安全' <<<"$rendered" || fail "$language page lacks the ratings"
  # Paragraphs, their lines joined: none said twice.
  repeated=$(awk 'BEGIN { RS = "" } { gsub(/[ \n]+/, " "); print }' <<<"$rendered" | sort | uniq -d)
  [ -z "$repeated" ] || fail "$language page says twice: $repeated"
  echo "$language page: ${#sections[@]} sections, synopsis whole at 60 to 120 columns, no paragraph twice"
done
echo "installed: bin/qelvo-cli, share/locale/zh_CN/LC_MESSAGES/qelvo-cli.mo, share/man/man1/qelvo-cli.1," \
  "share/man/zh_CN/man1/qelvo-cli.1, share/bash-completion/completions/qelvo-cli"
