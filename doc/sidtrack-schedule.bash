# bash completion for sidtrack-schedule, with bash-completion's helpers:
# --opt=VALUE and --opt VALUE both complete, file names with blanks stay one
# word, and a folder completes with its / and no space. Only what can still
# be given is offered: no option that the words on the line leave no room
# for, none given already but --reference, and nothing after --help or
# --version. Reference files (.dat, and folders) are offered as operands,
# before and between the options and, after --, alone.

# The long options, and those of them that take a value.
_sidtrack_schedule_options="reference from until hours format at follow watch lead no-bell exec
  append fsync station step rotator min-elevation help version"
_sidtrack_schedule_valued=" reference from until hours format at lead exec append station "
_sidtrack_schedule_valued+=" step rotator min-elevation "
# The formats, as --help names them, in its order.
_sidtrack_schedule_formats="text csv json svg none"
# The options refused together, as pairs of a:b; format=NAME stands for
# --format=NAME. svg's picture is for neither --at nor --follow, and so for
# none of a follow's options; none is for --follow alone, without --append.
# --lead goes with --follow or --watch, --no-bell with --watch alone, and
# --exec, --append and --fsync with --follow alone; --rotator, --step and
# --min-elevation are for no instant and no view, and svg's picture draws
# no station's pointing.
_sidtrack_schedule_refused_pairs="at:from at:until at:hours at:follow at:watch
  watch:from watch:until watch:hours watch:follow watch:format until:hours
  format=svg:at format=svg:follow
  at:lead at:no-bell at:exec at:append at:fsync watch:exec watch:append watch:fsync
  no-bell:from no-bell:until no-bell:hours no-bell:follow no-bell:format no-bell:exec
  no-bell:append no-bell:fsync format=svg:lead format=svg:exec format=svg:append
  format=svg:fsync format=none:at format=none:append format=none:fsync
  at:rotator at:step at:min-elevation watch:rotator watch:step watch:min-elevation
  no-bell:rotator no-bell:step no-bell:min-elevation format=svg:rotator format=svg:step
  format=svg:min-elevation format=svg:station append:station"

# The long option that a word names, as getopt_long reads it (a prefix that
# names one option alone, -h and -V), into REPLY; REPLY is empty for an
# unknown or ambiguous one. False for a word that is no option at all.
_sidtrack_schedule_name() {
  local typed=${1%%=*} option count=0
  REPLY=
  case $typed in
    -h*) REPLY=help ;;
    -V*) REPLY=version ;;
    --) return 1 ;;
    --*)
      typed=${typed#--}
      for option in $_sidtrack_schedule_options; do
        [[ $option == "$typed" ]] && { REPLY=$option count=1 && break; }
        [[ $option == "$typed"* ]] && REPLY=$option && ((++count))
      done
      ((count == 1)) || REPLY=
      ;;
    -?*) ;;
    *) return 1 ;;
  esac
  return 0
}

# Whether an option (its names in $1, as in $2) cannot be given beside the
# options named in $2.
_sidtrack_schedule_refused() {
  local pair a b
  for pair in $_sidtrack_schedule_refused_pairs; do
    a=${pair%%:*} b=${pair#*:}
    [[ " $1 " == *" $a "* && " $2 " == *" $b "* ]] && return 0
    [[ " $1 " == *" $b "* && " $2 " == *" $a "* ]] && return 0
  done
  return 1
}

_sidtrack_schedule() {
  local cur prev words cword split
  _init_completion -s || return

  # The options on the line besides the word being completed, and the one
  # whose value that word is, if any. A word that is no option is a
  # reference; after -- every word is one.
  local given="" valued="" i REPLY value operands_only=false
  for ((i = 1; i < ${#words[@]}; i++)); do
    ((i == cword)) && continue
    if ! _sidtrack_schedule_name "${words[i]}"; then
      if [[ ${words[i]} == -- ]]; then
        ((i < cword)) && operands_only=true
        break
      fi
      continue
    fi
    value=
    if [[ ${words[i]} == *=* ]]; then
      value=${words[i]#*=}
    elif [[ $_sidtrack_schedule_valued == *" $REPLY "* ]] && ((i + 1 < ${#words[@]})); then
      ((++i == cword)) && { valued=$REPLY && continue; }
      value=${words[i]}
    fi
    given+=" $REPLY"
    [[ $REPLY == format && " $_sidtrack_schedule_formats " == *" $value "* ]] &&
      given+=" format=$value"
  done
  [[ " $given " == *" help "* || " $given " == *" version "* ]] && return
  if $operands_only; then
    _filedir dat
    return
  fi
  # --opt=VALUE: a value, whatever the option.
  if $split; then
    _sidtrack_schedule_name "$prev"
    valued=${REPLY:-unknown}
  fi

  case $valued in
    reference | append | station)
      _filedir
      return
      ;;
    format)
      _sidtrack_schedule_refused format "$given" && return
      local formats="" format
      for format in $_sidtrack_schedule_formats; do
        _sidtrack_schedule_refused "format format=$format" "$given" || formats+=" $format"
      done
      COMPREPLY=($(compgen -W "$formats" -- "$cur"))
      return
      ;;
    from | until | at)
      _sidtrack_schedule_refused "$valued" "$given" ||
        COMPREPLY=($(compgen -W "now" -- "$cur"))
      return
      ;;
    ?*)
      return
      ;;
  esac
  # A word that does not begin with - is a reference; an empty one may be
  # either.
  if [[ $cur != -* ]]; then
    _filedir dat
    [[ -z $cur ]] || return
  fi

  local offered="" option
  for option in $_sidtrack_schedule_options; do
    [[ $option != reference && " $given " == *" $option "* ]] && continue
    _sidtrack_schedule_refused "$option" "$given" && continue
    [[ $_sidtrack_schedule_valued == *" $option "* ]] && offered+=" --$option=" ||
      offered+=" --$option"
  done
  COMPREPLY+=($(compgen -W "$offered" -- "$cur"))
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
}
complete -F _sidtrack_schedule sidtrack-schedule
