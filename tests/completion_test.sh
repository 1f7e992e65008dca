#!/usr/bin/env bash
# The bash completion of qelvo-cli: options, the class letters after -c and
# --classes, format and encoding names, and file names only where the
# program reads files. (tests/cli_sources_test.cpp holds the script's
# values to the program's table of options.)
set -uo pipefail
source_dir=$(realpath "$1") program_dir=$(realpath "$2")
# shellcheck source=/dev/null  # the system's, not checked here
source /usr/share/bash-completion/bash_completion
# shellcheck source=cli/qelvo-cli.bash-completion
source "$source_dir/cli/qelvo-cli.bash-completion"
PATH=$program_dir:$PATH
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
cd "$files" && touch alpha.csv beta.txt

completions() {  # the words typed so far, the last one being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _qelvo_cli qelvo-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}" 2>/dev/null  # compopt needs a real completion
  printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

failed=0
expect() {  # expected completions, then the words typed
  local expected=$1
  shift
  local got
  got=$(completions "$@")
  [ "$got" = "$expected" ] || { echo "qelvo-cli ${*:2}: expected '$expected', got '$got'"; failed=1; }
}
expect "--rate --rating" qelvo-cli --ra
expect "--show-passwords" qelvo-cli --audit --sh
expect "dl do du" qelvo-cli -c d
expect "ld lo lu" qelvo-cli --classes=l
expect "keepass keepass-xml keepassxc keeper" qelvo-cli --audit --format ke
expect "1password 1password4 1password6 1pux" qelvo-cli --audit --format 1
# Every name --format takes, as the program lists them when refusing another.
names=$(LC_ALL=C.UTF-8 LANGUAGE="" qelvo-cli --audit --format=? 2>&1 | sed -n "s/.* takes one of \(.*\), not .*/\1/p" |
  tr -d ',' | xargs -n1 | sort | xargs)
[ -n "$names" ] || { echo "qelvo-cli --format=? lists no format names"; failed=1; }
expect "$names" qelvo-cli --audit --format ""
expect "gb18030 gb2312 gbk" qelvo-cli --audit --encoding g
# Every option --help lists, and no other.
options=$(LC_ALL=C.UTF-8 LANGUAGE="" qelvo-cli --help | grep -oE '^  (-., |    )--[a-z-]+=?' | sed 's/.*--/--/' | sort | xargs)
expect "$options" qelvo-cli --
expect "alpha.csv" qelvo-cli --find al
expect "beta.txt" qelvo-cli --rate b
expect "alpha.csv beta.txt" qelvo-cli --audit --json ""
expect "" qelvo-cli al  # generation reads no files
exit $failed
