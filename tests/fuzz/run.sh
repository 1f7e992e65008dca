#!/usr/bin/env bash
# Builds the fuzz targets (in the asan build, whose every object has libFuzzer's
# coverage: Clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for a bounded time, two at a time.
#
#   tests/fuzz/run.sh [SECONDS] [NAME]...    default: 20 seconds, every target
#
# Each target NAME (fuzz_NAME) starts from a copy of its seed corpus
# tests/fuzz/corpus/NAME in build/fuzz/work/NAME, so that the runs never grow
# the tree, with its dictionary (NAME.dict, or csv.dict, json.dict or
# xml.dict for the export readers). A broken property, a sanitizer's report,
# a leak or an input that takes over 10 seconds fails the run; the input that
# caused it is kept in build/fuzz/crashes/ and named in the failure message,
# and the log in build/fuzz/logs/NAME.log. Prints libFuzzer's closing line
# for each.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
shift || true
cmake --preset asan >/dev/null
cmake --build --preset fuzz -j 2 >/dev/null
programs=build/asan/tests/fuzz

targets=("$@")
if ((${#targets[@]} == 0)); then
  for corpus in tests/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

dictionary() {
  case $1 in
    keepassxc | keepass | bitwarden_csv | chrome | roboform | enpass | keeper | zohovault) echo tests/fuzz/csv.dict ;;
    bitwarden_json) echo tests/fuzz/json.dict ;;
    keepass_xml) echo tests/fuzz/xml.dict ;;
    *) echo "tests/fuzz/$1.dict" ;;
  esac
}

mkdir -p build/fuzz/work build/fuzz/crashes build/fuzz/logs
export UBSAN_OPTIONS=print_stacktrace=1

run() {  # run NAME: fuzzes one target; its status
  local name=$1 program=$programs/fuzz_$1 work=build/fuzz/work/$1 log=build/fuzz/logs/$1.log
  rm -rf "$work"
  mkdir -p "$work"
  cp tests/fuzz/corpus/"$name"/* "$work"/
  "$program" -max_total_time="$seconds" -timeout=10 -dict="$(dictionary "$name")" \
    -artifact_prefix="build/fuzz/crashes/$name-" "$work" >"$log" 2>&1
}

report() {  # report NAME STATUS: libFuzzer's closing line, or what failed and where its input is
  local name=$1 status=$2 log=build/fuzz/logs/$1.log
  if ((status == 0)); then
    local closing
    closing=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1)
    awk -v name="fuzz_$name" -v line="$closing" 'BEGIN {
      split(line, word, " ")
      printf "%s: %s (%d executions a second)\n", name, line, word[2] / (word[5] > 0 ? word[5] : 1) }'
    return 0
  fi
  echo "fuzz_$name: FAILED (status $status)"
  grep -E 'fuzz property broken|ERROR: |SUMMARY: |runtime error' "$log" | head -n 5 | sed 's/^/  /'
  local input
  input=$(grep -o 'Test unit written to .*' "$log" | tail -n 1 | sed 's/^Test unit written to //')
  echo "  the input: ${input:-none written}; the log: $log"
  echo "  replay it: $programs/fuzz_$name ${input:-INPUT}"
  return 1
}

failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for name in "${pair[@]}"; do
    if [ ! -x "$programs/fuzz_$name" ]; then
      echo "fuzz_$name: FAILED: no such target (tests/fuzz/CMakeLists.txt builds one for each corpus)"
      failed=1
      continue
    fi
    run "$name" &
    pids+=("$name:$!")
  done
  for entry in "${pids[@]}"; do
    status=0
    wait "${entry#*:}" || status=$?
    report "${entry%%:*}" "$status" || failed=1
  done
done
exit "$failed"
