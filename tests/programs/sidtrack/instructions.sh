#!/usr/bin/env bash
# Counts the instructions of a whole typical run with callgrind, against
# /bin/true: the run may cost at most 1.35 times the floor of starting a
# process. Instruction counts repeat exactly; no time is measured.
# Usage: instructions.sh PROGRAM
set -u
program=$(realpath "$1")
command -v valgrind >/dev/null 2>&1 || exec "$(dirname "$0")/../../support/missing_tool.sh" valgrind "the instruction count"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '3,15,93,14,7,30,1,2.500000,TESTSAT1' > "$work/sat.dat"
printf 'Y\n5\n6\n1\n93\n8\n4\n5\n' > "$work/in"

# Instructions of a command on the typical answers; its output goes to out.
count() {
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" < in 2>&1 >out) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
floor=$(count /bin/true)
run=$(count "$program")
# The run counted is the typical run, whole.
grep -qF 'Instantaneous Inclin  : -2.36' "$work/out" ||
  { echo "FAIL the counted run did not print the typical results:"; cat "$work/out"; exit 1; }
echo "instructions: /bin/true $floor, sidtrack typical run $run"
awk -v run="$run" -v floor="$floor" 'BEGIN {
  ratio = floor > 0 ? run / floor : 0
  printf "ratio %.3f (limit 1.35)\n", ratio
  exit !(floor > 0 && run > 0 && ratio <= 1.35)
}'
