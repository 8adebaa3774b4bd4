#!/usr/bin/env bash
# valgrind memcheck on the plain sidtrack-schedule: no error and no leak,
# and as many heap allocations (those of the time zone database) for ten
# years of rows as for one day, in every format: nothing is allocated per
# row, so any span streams in constant memory.
# Usage: schedule_memory.sh PROGRAM SAT_DAT
set -u
program=$(realpath "$1")
command -v valgrind >/dev/null 2>&1 || exec "$(dirname "$0")/../../support/missing_tool.sh" valgrind "memcheck"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$2" "$work/sat.dat"
failed=0
for format in text csv json svg; do
  counts=()
  for hours in 24 87600; do
    log=$work/$format-$hours.log
    (cd "$work" && TZ=Europe/Berlin valgrind --tool=memcheck --leak-check=full --error-exitcode=99 \
       "$program" --from 2026-12-23Z --hours $hours --format $format >/dev/null 2>"$log")
    status=$?
    allocs=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$log")
    echo "$format, $hours hours: exit $status, $allocs allocations"
    [ $status -eq 0 ] || { cat "$log"; failed=1; }
    counts+=("$allocs")
  done
  [ -n "${counts[0]}" ] && [ "${counts[0]}" = "${counts[1]}" ] || { echo "FAIL $format: allocations grow with the span"; failed=1; }
done
# The largest float as the maximum inclination: every figure is written
# from memory that was written, in every format.
printf '3,15,93,14,7,30,1,1e39,TESTSAT1' >"$work/big.dat"
for format in text csv json svg; do
  log=$work/big-$format.log
  (cd "$work" && TZ=Europe/Berlin valgrind --tool=memcheck --error-exitcode=99 \
     "$program" --reference big.dat --from 2026-12-23Z --hours 30 --format $format >/dev/null 2>"$log")
  status=$?
  echo "$format, largest inclination: exit $status"
  [ $status -eq 0 ] || { cat "$log"; failed=1; }
done
# One instant and a follow whose span has passed, of one satellite and of
# three (whose room for 256 is made only as far as they take, and whose
# names the records copy): no error and no leak.
printf '3,15,93,14,7,30,0,2.5,A"B,C' >"$work/b.dat"
printf '3,15,93,14,7,30,1,1.5,X\033\377' >"$work/c.dat"
three="sat.dat b.dat c.dat"
for run in "--at 2060-01-19T03:14:07Z --format text" "--at 1992-01-01T00:00Z --format json" \
           "--follow --from 2026-12-23Z --hours 2 --format csv" \
           "--at 2026-12-23Z --format text $three" "--at 2026-12-23Z --format csv $three" \
           "--from 2026-12-23Z --hours 2 --format csv $three" \
           "--follow --from 2026-12-23Z --hours 2 --format json $three"; do
  log=$work/run.log
  # shellcheck disable=SC2086
  (cd "$work" && TZ=Europe/Berlin valgrind --tool=memcheck --leak-check=full --error-exitcode=99 \
     "$program" $run >/dev/null 2>"$log")
  status=$?
  echo "$run: exit $status"
  [ $status -eq 0 ] || { cat "$log"; failed=1; }
done
exit $failed
