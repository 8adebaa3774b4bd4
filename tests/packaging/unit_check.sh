#!/usr/bin/env bash
# sidtrack-serve's systemd unit as an install puts it: it names the
# program and the references' folder under the prefix installed to, both
# there; it does not start again a server refused its references (status
# 2); it names the listen address its sandbox lets through; and
# systemd-analyze verify prints nothing for it (no unknown key, no bad
# value, no missing program), with the install laid over PREFIX in a
# mount namespace of its own, so that the unit is read where it is meant
# to live and nothing outside this check sees the files.
# Usage: unit_check.sh ROOT PREFIX REFERENCE_DIR
#   ROOT holds the install as it would be laid out from / (a DESTDIR, or
#   an unpacked .deb), PREFIX is the prefix installed to, REFERENCE_DIR the
#   folder of references the unit should serve.
# or:    unit_check.sh --install BUILD_DIR
#   installs BUILD_DIR's server into a DESTDIR with the prefix /usr/local
#   and checks that.
set -u
here=$(dirname "$0")
if [ "$1" = --install ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  DESTDIR=$work/root cmake --install "$2" --component serve --prefix /usr/local >"$work/install.log" ||
    { cat "$work/install.log"; echo "FAIL cmake --install"; exit 1; }
  "$0" "$work/root" /usr/local /usr/local/etc/sidtrack
  exit
fi
root=$1
prefix=$2
references=$3
unit=$root$prefix/lib/systemd/system/sidtrack-serve.service
failed=0
fail() { echo "FAIL $*"; failed=1; }
[ -f "$unit" ] || { fail "no unit $unit"; exit 1; }

program=$prefix/bin/sidtrack-serve
line=$(grep '^ExecStart=' "$unit")
[[ "$line" == "ExecStart=$program "*" $references/sat.dat" ]] && echo "ok   $line" ||
  fail "ExecStart is not $program serving $references/sat.dat: $line"
[ -x "$root$program" ] && echo "ok   $program installed" || fail "$program not installed"
[ -d "$root$references" ] && echo "ok   $references installed" || fail "$references not installed"
grep -qx "ReadOnlyPaths=$references" "$unit" || fail "no ReadOnlyPaths=$references"
grep -qx "RestartPreventExitStatus=2" "$unit" || fail "a server refused its references is started again"
# The port of --listen is the one port the unit lets it bind.
port=$(sed -n 's/^ExecStart=.*--listen=[^ ]*:\([0-9]*\) .*/\1/p' "$unit")
grep -qx "SocketBindAllow=tcp:$port" "$unit" || fail "--listen's port $port is not let through"
for key in DynamicUser=yes ProtectSystem=strict IPAddressDeny=any; do
  grep -qx "$key" "$unit" || fail "no $key"
done

command -v systemd-analyze >/dev/null 2>&1 ||
  exec "$here/../support/missing_tool.sh" systemd-analyze "the systemd unit"
# The install over the system's own PREFIX (which holds /bin/kill and
# systemd's targets where PREFIX is /usr), in a private mount namespace:
# root's, or else one of a user namespace of its own.
namespace=(unshare --mount --propagation private)
"${namespace[@]}" true 2>/dev/null || namespace=(unshare --user --map-root-user --mount --propagation private)
if ! "${namespace[@]}" true 2>/dev/null; then
  [ $failed -eq 0 ] || exit 1
  exec "$here/../support/missing_tool.sh" "a mount namespace (unshare --mount)" "systemd-analyze verify"
fi
out=$("${namespace[@]}" sh -c '
  mount -t overlay overlay -o "lowerdir=$1$2:$2" "$2" && systemd-analyze verify --man=no "$3"
' _ "$root" "$prefix" "$prefix/lib/systemd/system/sidtrack-serve.service" 2>&1)
status=$?
printf 'systemd-analyze verify: %s\n' "${out:-(no output)}"
[ $status -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify"
exit $failed
