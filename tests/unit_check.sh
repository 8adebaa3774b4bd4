#!/usr/bin/env bash
# The systemd unit as systemd reads it: systemd-analyze verify prints
# nothing for it (no unknown key, no bad value), with its ExecStart pointed
# at the program built here; and the unit names the listen address its
# sandbox lets through. Skipped where systemd-analyze is not installed.
# Usage: unit_check.sh UNIT PROGRAM
set -u
unit=$1
program=$2
command -v systemd-analyze >/dev/null 2>&1 ||
  exec "$(dirname "$0")/missing_tool.sh" systemd-analyze "the systemd unit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s#^ExecStart=/usr/bin/sidtrack-serve #ExecStart=$program #" "$unit" >"$work/sidtrack-serve.service"
out=$(systemd-analyze verify --man=no "$work/sidtrack-serve.service" 2>&1)
status=$?
printf '%s\n' "${out:-(no output)}"
failed=0
[ $status -eq 0 ] && [ -z "$out" ] || failed=1
# The port of --listen is the one port the unit lets it bind.
port=$(sed -n 's/^ExecStart=.*--listen=[^ ]*:\([0-9]*\) .*/\1/p' "$unit")
grep -qx "SocketBindAllow=tcp:$port" "$unit" || { echo "FAIL --listen's port $port is not let through"; failed=1; }
for key in DynamicUser=yes ProtectSystem=strict ReadOnlyPaths=/etc/sidtrack IPAddressDeny=any; do
  grep -qx "$key" "$unit" || { echo "FAIL no $key"; failed=1; }
done
exit $failed
