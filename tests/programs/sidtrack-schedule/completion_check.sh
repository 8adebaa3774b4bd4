#!/usr/bin/env bash
# The bash completions of sidtrack-schedule and sidtrack in a real
# interactive bash under tmux, found by bash-completion's loader under the
# names they are installed as: --opt=VALUE and --opt VALUE, a file name with
# a blank as one word, a folder with its / and no space, the options
# themselves, and only those that the words on the line leave room for;
# reference files (.dat) as operands among the options and after --;
# sidtrack's options and never a file name. The formats it offers are the
# ones that the program's --help names, each where the program takes it.
# Usage: completion_check.sh COMPLETION_FILE PROGRAM (sidtrack-schedule's
# completion and the program; sidtrack's completion is the sidtrack.bash
# beside it, and the example reference the sat.dat beside it)
set -u
completion=$(realpath "$1")
program=$2
here=$(dirname "$0")
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || exec "$here/../../support/missing_tool.sh" bash-completion "the completion"
command -v tmux >/dev/null 2>&1 || exec "$here/../../support/missing_tool.sh" tmux "the completion"

work=$(mktemp -d)
session=sidtrack-completion-$$
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/sub"
touch "$work/my ref.dat" "$work/sat.dat" "$work/notes.txt"
completions=$work/.local/share/bash-completion/completions
mkdir -p "$completions"
cp "$completion" "$completions/sidtrack-schedule"
cp "$(dirname "$completion")/sidtrack.bash" "$completions/sidtrack"
cat >"$work/rc" <<RC
PS1='> '
source $helpers
cd $work
RC
tmux new-session -d -s "$session" -x 200 -y 20 "env -i HOME=$work TERM=xterm PATH=$PATH bash --noprofile --rcfile $work/rc -i"

# Each check ends what it types with a marker of its own, @1, @2, ...,
# which also shows whether a blank came before it (the pane drops blanks at
# a line's end); it waits until the prompt's last line ends with it, as it
# does once bash has read every key before it.
marker=0
prompt_line() {
  local line=""
  for _ in $(seq 1 300); do
    line=$(tmux capture-pane -p -t "$session" | grep '^> ' | tail -n 1)
    [[ $line == *"@$marker" ]] && break
    sleep 0.1
  done
  printf '%s' "$line"
}
# A fresh line on a cleared screen, the text typed, then the keys.
type_keys() {
  local typed=$1
  shift
  marker=$((marker + 1))
  tmux send-keys -t "$session" C-u C-l
  tmux send-keys -t "$session" -l "$typed"
  tmux send-keys -t "$session" "$@"
  tmux send-keys -t "$session" -l "@$marker"
}

failed=0
# The line after the text and Tab.
check() {
  local typed=$1 expect=$2
  type_keys "$typed" Tab
  local got
  got=$(prompt_line)
  if [ "$got" = "> $expect@$marker" ]; then
    echo "ok   '$typed' -> '$expect'"
  else
    echo "FAIL '$typed': the line is '$got', not '> $expect@$marker'"
    failed=1
  fi
}
# The candidates that readline lists under the line (M-?, possible-
# completions, as a second Tab lists them), exactly, in any order (none
# where nothing is offered).
offers() {
  local typed=$1 expect
  expect=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort)
  type_keys "$typed" M-?
  prompt_line >/dev/null
  local listed
  listed=$(tmux capture-pane -p -t "$session" | sed '1d;/^> /,$d' | tr -s ' ' '\n' | sed '/^$/d' |
           sort)
  if [ "$listed" = "$expect" ]; then
    echo "ok   '$typed' offers: $(echo $expect)"
  else
    echo "FAIL '$typed' offers: $(echo $listed), not: $(echo $expect)"
    failed=1
  fi
}

type_keys ""
prompt_line >/dev/null
check 'sidtrack-schedule --form' 'sidtrack-schedule --format='
check 'sidtrack-schedule --fol' 'sidtrack-schedule --follow '
check 'sidtrack-schedule --wa' 'sidtrack-schedule --watch '
check 'sidtrack-schedule --at n' 'sidtrack-schedule --at now '
check 'sidtrack-schedule --format=c' 'sidtrack-schedule --format=csv '
check 'sidtrack-schedule --format j' 'sidtrack-schedule --format json '
check 'sidtrack-schedule --from=n' 'sidtrack-schedule --from=now '
check 'sidtrack-schedule --until n' 'sidtrack-schedule --until now '
check 'sidtrack-schedule --reference=my' 'sidtrack-schedule --reference=my\ ref.dat '
check 'sidtrack-schedule --reference my' 'sidtrack-schedule --reference my\ ref.dat '
check 'sidtrack-schedule --reference=su' 'sidtrack-schedule --reference=sub/'
check 'sidtrack-schedule --reference sa' 'sidtrack-schedule --reference sat.dat '
check 'sidtrack-schedule --follow --append=my' 'sidtrack-schedule --follow --append=my\ ref.dat '
check 'sidtrack-schedule --follow --ap' 'sidtrack-schedule --follow --append='
check 'sidtrack-schedule --watch --no' 'sidtrack-schedule --watch --no-bell '
check 'sidtrack-schedule --follow --exec=ca' 'sidtrack-schedule --follow --exec=ca'
check 'sidtrack-schedule --follow --lead 6' 'sidtrack-schedule --follow --lead 6'
check 'sidtrack-schedule --reference no' 'sidtrack-schedule --reference notes.txt '
# References as operands: .dat files and folders, before, between and after
# the options, and alone after --; --reference may be given again.
check 'sidtrack-schedule sa' 'sidtrack-schedule sat.dat '
check 'sidtrack-schedule my' 'sidtrack-schedule my\ ref.dat '
check 'sidtrack-schedule su' 'sidtrack-schedule sub/'
check 'sidtrack-schedule no' 'sidtrack-schedule no'
check 'sidtrack-schedule sat.dat --fol' 'sidtrack-schedule sat.dat --follow '
check 'sidtrack-schedule --hours 8 sat.dat my' 'sidtrack-schedule --hours 8 sat.dat my\ ref.dat '
check 'sidtrack-schedule sat.dat --reference=sat.dat --refe' \
  'sidtrack-schedule sat.dat --reference=sat.dat --reference='
check 'sidtrack-schedule -- sa' 'sidtrack-schedule -- sat.dat '
check 'sidtrack-schedule --watch sat.dat --fo' 'sidtrack-schedule --watch sat.dat --fo'
# (.local/ is the completions' folder under HOME, which is the work folder)
offers 'sidtrack-schedule -- ' '.local/ my ref.dat sat.dat sub/'
# What the words on the line refuse is not offered: --at and --watch leave
# no room for a span or a follow, --watch none for a format, --until none
# for --hours, --at and --follow none for svg, and svg none for them; an
# option given already is not offered again, nor is anything after --help,
# after -- or for the value of an option that the line refuses.
check 'sidtrack-schedule --watch --fo' 'sidtrack-schedule --watch --fo'
check 'sidtrack-schedule --at now --fo' 'sidtrack-schedule --at now --format='
check 'sidtrack-schedule --at now --format=s' 'sidtrack-schedule --at now --format=s'
check 'sidtrack-schedule --follow --format s' 'sidtrack-schedule --follow --format s'
check 'sidtrack-schedule --format=svg --a' 'sidtrack-schedule --format=svg --a'
check 'sidtrack-schedule --until now --h' 'sidtrack-schedule --until now --help '
check 'sidtrack-schedule --wa --at n' 'sidtrack-schedule --wa --at n'
check 'sidtrack-schedule --from=now --fr' 'sidtrack-schedule --from=now --fr'
check 'sidtrack-schedule --help --fo' 'sidtrack-schedule --help --fo'
check 'sidtrack-schedule -- --fo' 'sidtrack-schedule -- --fo'
# A word that is an option's value is no option: here a file named --at.
check 'sidtrack-schedule --reference --at --fol' 'sidtrack-schedule --reference --at --follow '
offers 'sidtrack-schedule ' '--reference= --from= --until= --hours= --format= --at= --follow
  --watch --lead= --no-bell --exec= --append= --fsync --station= --step= --rotator=
  --min-elevation= --help --version .local/ my ref.dat sat.dat sub/'
offers 'sidtrack-schedule --watch -' '--reference= --lead= --no-bell --station= --help --version'
offers 'sidtrack-schedule --at=now -' '--reference= --format= --station= --help --version'
offers 'sidtrack-schedule --hours 8 -' '--reference= --from= --format= --follow --lead= --exec=
  --append= --fsync --station= --step= --rotator= --min-elevation= --help --version'
offers 'sidtrack-schedule --watch --format=' ''
offers 'sidtrack-schedule --no-bell -' '--reference= --watch --lead= --station= --help --version'
offers 'sidtrack-schedule --follow --exec=true -' '--reference= --from= --until= --hours=
  --format= --lead= --append= --fsync --station= --step= --rotator= --min-elevation= --help
  --version'

# The formats: those that --help names, with the words in parentheses and
# the commas and "or" between the names left out, are the completion's, in
# the same order, and it offers each in the modes where the program takes
# it (status 0; a refusal is status 2), for --at at an instant and for
# --follow over a span whose tables have all begun, which it writes at once.
help_formats=$("$program" --help | sed -n '/^      --format=FORMAT   /,/^  -h, --help/p' |
               sed '$d; s/^      --format=FORMAT   //' | tr '\n' ' ' |
               sed 's/([^)]*)//g; s/,/ /g; s/ or / /g' | tr -s ' ' | sed 's/^ //; s/ $//')
listed=$(bash -c 'source "$1" && echo "$_sidtrack_schedule_formats"' - "$completion")
if [ -n "$help_formats" ] && [ "$listed" = "$help_formats" ]; then
  echo "ok   the completion's formats are --help's: $listed"
else
  echo "FAIL the completion's formats '$listed', not --help's '$help_formats'"
  failed=1
fi
reference=$(dirname "$completion")/sat.dat
# Whether the program takes the format after the words, into taken: 1 or
# 0; any status but 0 and 2 fails the check.
takes() {
  local format=$1 status
  shift
  "$program" --reference "$reference" "$@" --format "$format" >/dev/null 2>&1
  status=$?
  taken=0
  case $status in
    0) taken=1 ;;
    2) ;;
    *) echo "FAIL sidtrack-schedule $* --format $format: status $status" && failed=1 ;;
  esac
}
at_formats="" follow_formats=""
span="--follow --from 1992-01-01T00:00:00Z --hours 1"
printf 'station HERE 52.5 13.4\nsatellite TESTSAT1 19.2\n' >"$work/station"
station="--station $work/station"
for format in $help_formats; do
  takes "$format" --at 2026-12-23T08:00:00Z
  at=$taken
  takes "$format" $span
  follow=$taken
  [ "$at" = 1 ] && at_formats+=" $format"
  [ "$follow" = 1 ] && follow_formats+=" $format"
  # After --format=FORMAT: the options left, --at, --follow and a follow's
  # own where the program takes them with it.
  expect="--reference= --from= --until= --hours="
  [ "$at" = 1 ] && expect+=" --at="
  [ "$follow" = 1 ] && expect+=" --follow"
  takes "$format" $span --lead 10
  [ "$taken" = 1 ] && expect+=" --lead="
  takes "$format" $span --exec true
  [ "$taken" = 1 ] && expect+=" --exec="
  rm -f "$work/log"
  takes "$format" $span --append "$work/log"
  [ "$taken" = 1 ] && expect+=" --append="
  rm -f "$work/log"
  takes "$format" $span --append "$work/log" --fsync
  [ "$taken" = 1 ] && expect+=" --fsync"
  # The station's options: a rotator's, over a span it has no time to reach.
  takes "$format" $span $station
  [ "$taken" = 1 ] && expect+=" --station="
  takes "$format" $span $station --rotator 127.0.0.1:9
  [ "$taken" = 1 ] && expect+=" --rotator="
  takes "$format" $span $station --rotator 127.0.0.1:9 --step 5
  [ "$taken" = 1 ] && expect+=" --step="
  takes "$format" $span $station --rotator 127.0.0.1:9 --min-elevation 5
  [ "$taken" = 1 ] && expect+=" --min-elevation="
  offers "sidtrack-schedule --format=$format --" "$expect --help --version"
done
offers 'sidtrack-schedule --format=' "$help_formats"
offers 'sidtrack-schedule --at now --format=' "$at_formats"
offers 'sidtrack-schedule --follow --format ' "$follow_formats"
# sidtrack takes --help or --version and nothing else: no file names.
check 'sidtrack --h' 'sidtrack --help '
check 'sidtrack ' 'sidtrack -'
check 'sidtrack sa' 'sidtrack sa'
check 'sidtrack --help --v' 'sidtrack --help --v'
offers 'sidtrack ' '--help --version -h -V'
offers 'sidtrack s' ''
exit $failed
