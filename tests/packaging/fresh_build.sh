#!/usr/bin/env bash
# The README's build line on a Debian 12 that holds nothing else: makes a
# minimal system with debootstrap, installs there only the packages of the
# README's first `apt-get install` line (without their recommendations),
# clones this repository's HEAD into it and runs
# `cmake --workflow --preset default`, then checks that it built the
# programs the README says such a build has, and that configure said in a
# line what it left out. Not run by ctest: it needs root, debootstrap and
# the network, and takes minutes.
# Usage: fresh_build.sh [FOLDER]   (FOLDER: where the system is made; kept
# for a look afterwards, a fresh temporary one by default)
set -euo pipefail
source=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
root=${1:-$(mktemp -d /tmp/sidtrack-fresh-XXXXXX)}
packages=$(grep -m 1 -o 'apt-get install [a-z0-9+. -]*' "$source/README.md" | cut -d ' ' -f 3-)
echo "the README's build line: apt-get install $packages"
[ -e "$root/usr/bin/apt-get" ] ||
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$root.debootstrap.log"
# shellcheck disable=SC2086
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
  "apt-get update && apt-get install -y --no-install-recommends $packages" >"$root.apt.log" 2>&1 ||
  { tail -n 30 "$root.apt.log"; echo "FAIL apt-get install $packages"; exit 1; }
rm -rf "$root/src"
git clone -q "$source" "$root/src"
git -C "$root/src" log -1 --format='building %h %s' | cut -c1-100
chroot "$root" sh -c 'cd /src && cmake --workflow --preset default' >"$root/build.log" 2>&1 ||
  { tail -n 30 "$root/build.log"; echo "FAIL the build"; exit 1; }
failed=0
for program in sidtrack sidtrack-schedule; do
  [ -x "$root/src/build/$program" ] && echo "ok   built $program" || { echo "FAIL no $program"; failed=1; }
done
# What the build leaves out where its packages are not installed, said in
# a line each.
for said in "sidtrack-serve is not built" "the Python module is not built"; do
  grep -q -- "$said" "$root/build.log" && echo "ok   configure said: $(grep -m 1 -- "$said" "$root/build.log")" ||
    { echo "FAIL configure did not say '$said'"; failed=1; }
done
[ ! -e "$root/src/build/sidtrack-serve" ] || { echo "FAIL sidtrack-serve built without libmicrohttpd"; failed=1; }
out=$(chroot "$root" sh -c 'cd /src/build && printf "Y\n5\n6\n1\n93\n8\n4\n5\n" | ./sidtrack | tail -n 1')
[ "$out" = "Instantaneous Inclin  : -2.36" ] && echo "ok   sidtrack runs" || { echo "FAIL sidtrack: $out"; failed=1; }
exit $failed
