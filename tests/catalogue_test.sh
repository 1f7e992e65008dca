#!/usr/bin/env bash
# The catalogue as committed: po/qelvo-cli.pot is what po/update makes from
# the sources now (its creation date aside), so no text of the program is
# missing from it; msgfmt --check accepts every translation (its format
# directives match the English ones); and every message of the template is
# translated in each po/*.po, none fuzzy.
#
#   tests/catalogue_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

po/update --template "$scratch/qelvo-cli.pot"
undated() { grep -v '^"POT-Creation-Date: ' "$1"; }
diff -u <(undated po/qelvo-cli.pot) <(undated "$scratch/qelvo-cli.pot") >&2 ||
  fail "po/qelvo-cli.pot is not what the sources make: run po/update and translate what it marks"
echo "po/qelvo-cli.pot: up to date, $(grep -c '^msgid ' po/qelvo-cli.pot) entries with the header"

for translation in po/*.po; do
  msgfmt --check --output-file=/dev/null "$translation" || fail "msgfmt --check rejects $translation"
  msgcmp "$translation" po/qelvo-cli.pot || fail "$translation: a message is missing, untranslated or fuzzy"
  [ -z "$(msgattrib --only-fuzzy --no-obsolete "$translation")" ] || fail "$translation has fuzzy entries"
  echo "$translation: $(msgfmt --statistics --output-file=/dev/null "$translation" 2>&1)"
done
