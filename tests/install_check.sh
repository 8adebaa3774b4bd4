#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, checks the installed files,
# builds a consumer of the timing library against it and, where dpkg-deb is
# at hand, packages the tree with cpack and checks the .deb.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL $*"; failed=1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for file in bin/sidtrack bin/sidtrack-schedule share/man/man1/sidtrack.1.gz \
            share/man/man1/sidtrack-schedule.1.gz share/bash-completion/completions/sidtrack \
            share/bash-completion/completions/sidtrack-schedule \
            share/doc/sidtrack/README.md \
            share/doc/sidtrack/sat.dat share/doc/sidtrack/copyright share/doc/sidtrack/changelog.gz \
            share/doc/sidtrack-dev/copyright include/sidtrack/timing.hpp \
            lib/libsidtrack_timing.a lib/cmake/sidtrack/sidtrackConfig.cmake; do
  [ -f "$prefix/$file" ] && echo "ok   installed $file" || fail "missing $file"
done

# Every file the installed README links to is installed beside it.
readme_dir=$prefix/share/doc/sidtrack
links=$(grep -o '](\([^)#:]*\))' "$readme_dir/README.md" | sed 's/^](//; s/)$//')
[ -n "$links" ] || fail "the installed README links to nothing"
for link in $links; do
  [ -f "$readme_dir/$link" ] && echo "ok   README link $link" || fail "README links to $link, not installed"
done

# The installed program runs the typical session.
mkdir "$work/run"
cp "$prefix/share/doc/sidtrack/sat.dat" "$work/run/"
out=$(cd "$work/run" && printf 'Y\n5\n6\n1\n93\n8\n4\n5\n' | "$prefix/bin/sidtrack" | tail -n 1)
[ "$out" = "Instantaneous Inclin  : -2.36" ] && echo "ok   installed program runs" || fail "installed program: $out"
out=$(cd "$work/run" && TZ=UTC "$prefix/bin/sidtrack-schedule" --from 2026-12-23Z --hours 24 --format csv | wc -l)
[ "$out" = 51 ] && echo "ok   installed schedule runs" || fail "installed schedule: $out lines"
# The installed completions, with bash-completion's helpers as bash loads
# them: sidtrack-schedule's offers the formats (the words as readline splits
# them at '='), sidtrack's its options and no file.
helpers=/usr/share/bash-completion/bash_completion
if [ -r "$helpers" ]; then
  words=$(bash -c 'source "$1"; source "$2"
                   COMP_LINE="sidtrack-schedule --format="; COMP_POINT=${#COMP_LINE}
                   COMP_WORDS=(sidtrack-schedule --format =); COMP_CWORD=2
                   _sidtrack_schedule; echo "${COMPREPLY[*]}"' _ "$helpers" \
            "$prefix/share/bash-completion/completions/sidtrack-schedule")
  [ "$words" = "text csv json svg none" ] && echo "ok   completion of --format=" || fail "completion: '$words'"
  words=$(cd "$work/run" && bash -c 'source "$1"; source "$2"
                   COMP_LINE="sidtrack "; COMP_POINT=${#COMP_LINE}
                   COMP_WORDS=(sidtrack ""); COMP_CWORD=1
                   _sidtrack; echo "${COMPREPLY[*]}"' _ "$helpers" \
            "$prefix/share/bash-completion/completions/sidtrack")
  [ "$words" = "--help --version -h -V" ] && echo "ok   completion of sidtrack" || fail "sidtrack completion: '$words'"
fi

# A consumer project finds the package and links sidtrack::timing, in C++17
# as in C++20: the package asks for no more than its header needs.
for standard in 17 20; do
  consumer=$work/consumer-$standard
  if cmake -S "$source/tests/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" \
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=$standard >"$consumer.log" 2>&1 &&
     cmake --build "$consumer" -v >>"$consumer.log" 2>&1; then
    grep -q -- "-std=c++$standard" "$consumer.log" || fail "consumer not built with -std=c++$standard"
    got=$("$consumer/consumer")
    want=$'37980450 44715845 82893 46 -2.36 Check GMT : 6/1/93  13:04:05'
    [ "$got" = "$want" ] && echo "ok   C++$standard consumer built against the installed tree" ||
      fail "C++$standard consumer printed '$got'"
  else
    cat "$consumer.log"
    fail "C++$standard consumer did not build"
  fi
done

# The Debian packages.
if command -v dpkg-deb >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1; then
  (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work"/deb/sidtrack_*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    contents=$(dpkg-deb -c "$deb")
    for file in ./usr/bin/sidtrack ./usr/bin/sidtrack-schedule ./usr/share/man/man1/sidtrack.1.gz \
                ./usr/share/doc/sidtrack/copyright ./usr/share/doc/sidtrack/doc/day.png \
                ./usr/share/bash-completion/completions/sidtrack \
                ./usr/share/bash-completion/completions/sidtrack-schedule; do
      grep -q " $file\$" <<<"$contents" && echo "ok   $(basename "$deb") holds $file" || fail "$deb lacks $file"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ "$depends" == *libc6* ]] && echo "ok   Depends: $depends" || fail "Depends: '$depends'"
  else
    fail "no sidtrack .deb made"
  fi
elif [ $failed -eq 0 ]; then
  exec "$(dirname "$0")/missing_tool.sh" "dpkg-deb or dpkg-shlibdeps" "the .deb"
fi
exit $failed
