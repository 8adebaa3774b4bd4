#!/usr/bin/env bash
# Builds the Debian packages from a build tree and runs lintian on them: the
# test passes only when lintian prints nothing at all (no error, warning or
# note of its own). Skipped where lintian is not installed.
# Usage: lintian_check.sh BUILD_DIR [PACKAGES] (how many .debs cpack makes)
set -u
build=$1
command -v lintian >/dev/null 2>&1 || exec "$(dirname "$0")/../support/missing_tool.sh" lintian "the packages"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq "${2:-3}" ] || { echo "expected ${2:-3} packages, got: ${debs[*]}"; exit 1; }

# lintian says that it should not run as root on every run; as a packager
# would, run it as an unprivileged user then.
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
out=$(cd "$work" && HOME="$work" "${as_user[@]}" lintian --fail-on error,warning "${debs[@]}" 2>&1)
status=$?
echo "lintian on $(basename -a "${debs[@]}" | tr '\n' ' ')"
printf '%s\n' "${out:-(no output)}"
[ $status -eq 0 ] && [ -z "$out" ]
