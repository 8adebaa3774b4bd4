#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, checks the installed files,
# builds consumers of the libraries against it (CMake in C++17 and C++20,
# and pkg-config), imports the installed Python module where the tree has
# one and, where dpkg-deb is at hand, packages the tree with cpack and
# checks the .debs.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR [PYTHON]
# (PYTHON: the interpreter the module is built for, when it is built)
set -u
build=$1
source=$2
python=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL $*"; failed=1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for file in bin/sidtrack bin/sidtrack-schedule share/man/man1/sidtrack.1.gz \
            share/man/man1/sidtrack-schedule.1.gz share/man/man5/sidtrack-station.5.gz \
            share/bash-completion/completions/sidtrack \
            share/bash-completion/completions/sidtrack-schedule \
            share/doc/sidtrack/README.md \
            share/doc/sidtrack/sat.dat share/doc/sidtrack/copyright share/doc/sidtrack/changelog.gz \
            share/doc/sidtrack-dev/copyright include/sidtrack/timing.hpp \
            include/sidtrack/timing/timing.hpp include/sidtrack/text/text.hpp \
            include/sidtrack/text/fixed_text.hpp include/sidtrack/reference/reference.hpp \
            include/sidtrack/reference/satellite.hpp include/sidtrack/reference/station.hpp \
            include/sidtrack/engine/engine.hpp include/sidtrack/engine/pointing.hpp \
            include/sidtrack/engine/chrono.hpp lib/libsidtrack_timing.a lib/libsidtrack_text.a \
            lib/libsidtrack_reference.a lib/libsidtrack_engine.a \
            lib/cmake/sidtrack/sidtrackConfig.cmake \
            bin/sidtrack-serve share/man/man1/sidtrack-serve.1.gz \
            lib/systemd/system/sidtrack-serve.service share/doc/sidtrack-serve/copyright; do
  [ -f "$prefix/$file" ] && echo "ok   installed $file" || fail "missing $file"
done

# Every file the installed README and guides link to is installed beside them.
readme_dir=$prefix/share/doc/sidtrack
links=$(grep -o '](\([^)#:]*\))' "$readme_dir/README.md" | sed 's/^](//; s/)$//')
[ -n "$links" ] || fail "the installed README links to nothing"
for page in "$readme_dir/README.md" "$readme_dir"/doc/*.md; do
  dir=$(dirname "$page")
  for link in $(grep -o '](\([^)#:]*\))' "$page" | sed 's/^](//; s/)$//'); do
    [ -f "$dir/$link" ] && echo "ok   ${page#"$readme_dir"/} link $link" ||
      fail "${page#"$readme_dir"/} links to $link, not installed"
  done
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

# What a consumer of the whole library prints, from the installed example
# reference: the README's --at 2026-12-23T09:00 in Berlin (system time,
# sidereal time, table, seconds left, inclination), where Berlin points
# then at the satellite in the slot 19.2 E (azimuth, elevation, range), and
# its hour from 07:00 GMT (table, system time, seconds, inclination); the
# record it stored holds the reference's bytes.
library_figures=$'1103788800,27960,15,760,6.5617356 rising
174.5205 36.6431 38040.112
13,1103784175,1795,-4.482037
14,1103785970,1795,-0.18724723
15,1103787765,1795,4.110776'
check_library_consumer() {  # PROGRAM WHAT
  rm -f "$work/run/copy.dat"
  got=$(cd "$work/run" && "$1" sat.dat copy.dat)
  [ "$got" = "$library_figures" ] && echo "ok   $2 prints the README's figures" ||
    fail "$2 printed '$got'"
  cmp -s "$work/run/sat.dat" "$work/run/copy.dat" && echo "ok   $2 stored the record as read" ||
    fail "$2 stored a record unlike the one it read"
  printf '3,15,1993,14,7,30,1,2.5,TESTSAT1' >"$work/run/bad.dat"
  got=$(cd "$work/run" && "$1" bad.dat copy.dat)
  [ "$got" = "bad.dat: year 1993 is not a two-digit year; write 93" ] &&
    echo "ok   $2 refuses a four-digit year in the programs' words" || fail "$2 on bad.dat: '$got'"
}

# A consumer project finds the package and links sidtrack::timing, in C++17
# as in C++20: the package asks for no more than its header needs; in C++20
# it also builds against sidtrack::engine.
for standard in 17 20; do
  consumer=$work/consumer-$standard
  if cmake -S "$source/tests/packaging/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" \
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=$standard >"$consumer.log" 2>&1 &&
     cmake --build "$consumer" -v >>"$consumer.log" 2>&1; then
    grep -q -- "-std=c++$standard" "$consumer.log" || fail "consumer not built with -std=c++$standard"
    got=$("$consumer/consumer")
    want=$'37980450 44715845 82893 46 -2.36 Check GMT : 6/1/93  13:04:05'
    [ "$got" = "$want" ] && echo "ok   C++$standard consumer built against the installed tree" ||
      fail "C++$standard consumer printed '$got'"
    if [ $standard = 20 ]; then
      check_library_consumer "$consumer/library_consumer" "C++20 consumer of sidtrack::engine"
    elif [ -e "$consumer/library_consumer" ]; then
      fail "the C++17 consumer built the C++20 one"
    fi
  else
    cat "$consumer.log"
    fail "C++$standard consumer did not build"
  fi
done

# A build without CMake finds the same library through sidtrack.pc.
if command -v pkg-config >/dev/null 2>&1; then
  pc=$(cd "$prefix" && ls lib/pkgconfig/sidtrack.pc lib/*/pkgconfig/sidtrack.pc 2>/dev/null)
  [ -n "$pc" ] && echo "ok   installed $pc" || fail "missing lib/*/pkgconfig/sidtrack.pc"
  export PKG_CONFIG_PATH=$prefix/$(dirname "$pc")
  flags=$(pkg-config --cflags --libs sidtrack) || fail "pkg-config --cflags --libs sidtrack"
  if ${CXX:-c++} -std=c++20 -Wall -Wextra -pedantic -Werror -o "$work/pc_consumer" \
       "$source/tests/packaging/consumer/library.cpp" $flags 2>"$work/pc.log"; then
    check_library_consumer "$work/pc_consumer" "pkg-config consumer"
  else
    cat "$work/pc.log"
    fail "the pkg-config consumer did not build with: $flags"
  fi
  unset PKG_CONFIG_PATH
else
  "$(dirname "$0")/../support/missing_tool.sh" pkg-config "the pkg-config consumer"
  [ $? = 77 ] || failed=1
fi

# The Python module, installed into the folder of the prefix where
# Debian's Python looks, imports from there and gives the README's figures.
if [ -n "$python" ]; then
  site=$prefix/lib/python$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')/dist-packages
  for file in __init__.py __init__.pyi py.typed; do
    [ -f "$site/sidtrack/$file" ] && echo "ok   installed ${site#"$prefix/"}/sidtrack/$file" ||
      fail "missing $site/sidtrack/$file"
  done
  got=$(cd "$work/run" && PYTHONPATH=$site "$python" -c '
import numpy as np, sidtrack
print(sidtrack.__file__)
f = sidtrack.facts(sidtrack.read_reference("sat.dat"), np.datetime64("2026-12-23T08:00:00"))
print(f["table"], f["seconds_left"], f["inclination"])')
  [ "$got" = "$site/sidtrack/__init__.py"$'\n''15 760 6.5617356' ] &&
    echo "ok   the installed Python module gives the README's figures" ||
    fail "the installed Python module printed '$got'"
fi

# The Debian packages.
if command -v dpkg-deb >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1; then
  (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  deb=$(ls "$work"/deb/sidtrack_*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    contents=$(dpkg-deb -c "$deb")
    for file in ./usr/bin/sidtrack ./usr/bin/sidtrack-schedule ./usr/share/man/man1/sidtrack.1.gz \
                ./usr/share/man/man5/sidtrack-station.5.gz \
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
  # The server is a package of its own: it alone needs libmicrohttpd.
  deb=$(ls "$work"/deb/sidtrack-serve_*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then
    contents=$(dpkg-deb -c "$deb")
    for file in ./usr/bin/sidtrack-serve ./usr/share/man/man1/sidtrack-serve.1.gz \
                ./usr/lib/systemd/system/sidtrack-serve.service \
                ./usr/share/doc/sidtrack-serve/copyright; do
      grep -q " $file\$" <<<"$contents" && echo "ok   $(basename "$deb") holds $file" || fail "$deb lacks $file"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ "$depends" == *libmicrohttpd12* ]] && echo "ok   Depends: $depends" || fail "Depends: '$depends'"
    # Its unit serves the folder it owns, /etc/sidtrack, and systemd reads
    # it as it would from /usr.
    dpkg-deb -x "$deb" "$work/serve-root" || fail "dpkg-deb -x $deb"
    "$(dirname "$0")/unit_check.sh" "$work/serve-root" /usr /etc/sidtrack ||
      [ $? = 77 ] || failed=1
  else
    fail "no sidtrack-serve .deb made"
  fi
  dev=$(ls "$work"/deb/sidtrack-dev_*.deb 2>/dev/null | head -n 1)
  for file in ./usr/include/sidtrack/engine/engine.hpp ./usr/lib/libsidtrack_engine.a \
              ./usr/lib/[^/]*/pkgconfig/sidtrack.pc; do
    grep -q " $file\$" <<<"$(dpkg-deb -c "$dev")" && echo "ok   $(basename "$dev") holds $file" ||
      fail "$dev lacks $file"
  done
  if [ -n "$python" ]; then
    deb=$(ls "$work"/deb/python3-sidtrack_*.deb 2>/dev/null | head -n 1)
    if [ -n "$deb" ]; then
      contents=$(dpkg-deb -c "$deb")
      for file in __init__.py __init__.pyi py.typed; do
        file=./usr/lib/python3/dist-packages/sidtrack/$file
        grep -q " $file\$" <<<"$contents" && echo "ok   $(basename "$deb") holds $file" ||
          fail "$deb lacks $file"
      done
      grep -q " ./usr/lib/python3/dist-packages/sidtrack/_sidtrack\.cpython-[^ ]*\.so\$" <<<"$contents" &&
        echo "ok   $(basename "$deb") holds the extension module" || fail "$deb lacks _sidtrack"
      depends=$(dpkg-deb -f "$deb" Depends)
      [[ "$depends" == *python3-numpy* && "$depends" == *"python3 (<<"* ]] &&
        echo "ok   Depends: $depends" || fail "python3-sidtrack Depends: '$depends'"
    else
      fail "no python3-sidtrack .deb made"
    fi
  fi
elif [ $failed -eq 0 ]; then
  exec "$(dirname "$0")/../support/missing_tool.sh" "dpkg-deb or dpkg-shlibdeps" "the .deb"
fi
exit $failed
