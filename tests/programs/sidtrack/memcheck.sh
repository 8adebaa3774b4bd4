#!/usr/bin/env bash
# valgrind memcheck on the plain (unsanitised) program, on the typical run
# and on every dialogue branch: no error, no leak, at most 4 heap
# allocations, and as many allocations for a 4 MB name as for a short one;
# each branch also ends with its own exit status and prints its own line.
# Usage: memcheck.sh PROGRAM
set -u
program=$(realpath "$1")
command -v valgrind >/dev/null 2>&1 || exec "$(dirname "$0")/../../support/missing_tool.sh" valgrind "memcheck"

sat='3,15,93,14,7,30,1,2.500000,TESTSAT1'
check=$'5\n6\n1\n93\n8\n4\n5\n'
entry=$'NEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\n'
huge_name=$(head -c 4194304 /dev/zero | tr '\0' W)

declare -A inputs=(
  [typical]=$'Y\n'"$check"
  [eof_at_keep]=''
  [manual_no_store]=$'n\nn\n'"$entry"$'n\n'"$check"
  [manual_store]=$'n\nn\n'"$entry"$'y\nnew.dat\n'"$check"
  [store_cant_open]=$'n\nn\n'"$entry"$'y\nmissing/new.dat\n'"$check"
  [load]=$'n\nf\nsat.dat\n'"$check"
  [load_missing]=$'n\nf\nnosuch.dat\n'"$check"
  [long_file_name]=$'n\nf\n'"$(printf 'a%.0s' {1..60})"$'\n'"$check"
  [huge_name]=$'n\nn\n'"$huge_name"$'\n6\n1\n93\n4\n5\n7\n0\n3.25\nn\n'"$check"
)

# What each branch must print (one line of it) and its exit status.
typical_line='Instantaneous Inclin  : -2.36'
entry_line='Instantaneous Inclin  : 2.29'
declare -A expect_line=(
  [typical]=$typical_line
  [eof_at_keep]='WANT TO USE THIS ZERO CROSSING DATA ? (Y/N) '
  [manual_no_store]=$entry_line
  [manual_store]=$entry_line
  [store_cant_open]="Can't open file missing/new.dat"
  [load]='ZERO CROSSING   : DESCENDING NODE 3/15/93  14:7:30  GMT'
  [load_missing]="Can't open file nosuch.dat"
  [long_file_name]="Can't open file $(printf 'a%.0s' {1..60})"
  [huge_name]=$entry_line
)
declare -A expect_status=(
  [typical]=0 [eof_at_keep]=1 [manual_no_store]=0 [manual_store]=0 [store_cant_open]=1
  [load]=0 [load_missing]=1 [long_file_name]=1 [huge_name]=0
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
declare -A allocs
for name in "${!inputs[@]}"; do
  dir=$work/$name
  mkdir -p "$dir"
  printf '%s' "$sat" > "$dir/sat.dat"
  printf '%s' "${inputs[$name]}" > "$work/$name.in"
  (cd "$dir" && valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=all \
     --error-exitcode=99 --log-file="$work/$name.log" "$program" < "$work/$name.in" \
     > "$work/$name.out" 2>/dev/null)
  status=$?
  count=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$work/$name.log" | tr -d ,)
  allocs[$name]=$count
  if [ "$status" = 99 ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$work/$name.log" ||
     ! grep -q 'in use at exit: 0 bytes' "$work/$name.log" || [ -z "$count" ] || [ "$count" -gt 4 ] ||
     [ "$status" != "${expect_status[$name]}" ] || ! grep -qF -- "${expect_line[$name]}" "$work/$name.out"; then
    echo "FAIL $name (exit $status, want ${expect_status[$name]}; $count allocations;" \
         "'${expect_line[$name]:0:40}' printed: $(grep -cF -- "${expect_line[$name]}" "$work/$name.out"))"
    cat "$work/$name.log"
    failed=1
  else
    echo "ok   $name: exit $status, $count heap allocations, no error, no leak"
  fi
done
if [ "${allocs[huge_name]}" != "${allocs[manual_no_store]}" ]; then
  echo "FAIL the heap grows with the input: ${allocs[huge_name]} vs ${allocs[manual_no_store]} allocations"
  failed=1
fi
exit $failed
