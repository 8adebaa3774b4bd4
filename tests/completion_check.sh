#!/usr/bin/env bash
# sidtrack-schedule's bash completion in a real interactive bash under tmux:
# --opt=VALUE and --opt VALUE, a file name with a blank as one word, a
# folder with its / and no space, the options themselves.
# Usage: completion_check.sh COMPLETION_FILE
set -u
completion=$(realpath "$1")
here=$(dirname "$0")
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || exec "$here/missing_tool.sh" bash-completion "the completion"
command -v tmux >/dev/null 2>&1 || exec "$here/missing_tool.sh" tmux "the completion"

work=$(mktemp -d)
session=sidtrack-completion-$$
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/sub"
touch "$work/my ref.dat" "$work/sat.dat"
cat >"$work/rc" <<RC
PS1='> '
source $helpers
source $completion
cd $work
RC
tmux new-session -d -s "$session" -x 200 -y 20 "env -i HOME=$work TERM=xterm PATH=$PATH bash --noprofile --rcfile $work/rc -i"

# The last prompt line once it stops changing.
screen_line() {
  local last="" now
  for _ in $(seq 1 50); do
    sleep 0.1
    now=$(tmux capture-pane -p -t "$session" | grep '^> ' | tail -n 1)
    [ -n "$now" ] && [ "$now" = "$last" ] && { printf '%s' "$now"; return; }
    last=$now
  done
  printf '%s' "$last"
}

failed=0
# Types the text and Tab, then a @, which shows whether a blank followed
# (the pane drops blanks at a line's end); the line must be the expected
# one with @ at its end.
check() {
  local typed=$1 expect=$2@
  tmux send-keys -t "$session" C-u
  tmux send-keys -t "$session" -l "$typed"
  tmux send-keys -t "$session" Tab
  sleep 0.3
  tmux send-keys -t "$session" -l @
  local got
  got=$(screen_line)
  if [ "$got" = "> $expect" ]; then
    echo "ok   '$typed' -> '${expect%@}'"
  else
    echo "FAIL '$typed': the line is '$got', not '> $expect'"
    failed=1
  fi
}
screen_line >/dev/null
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
# Several candidates: a second Tab lists them under the line.
tmux send-keys -t "$session" C-u
tmux send-keys -t "$session" -l 'sidtrack-schedule --format='
tmux send-keys -t "$session" Tab Tab
sleep 1
listed=$(tmux capture-pane -p -t "$session")
for format in text csv json svg; do
  grep -q "\b$format\b" <<<"$listed" || { echo "FAIL '--format=' does not offer $format"; failed=1; }
done
[ $failed = 0 ] && echo "ok   '--format=' offers text csv json svg"
exit $failed
