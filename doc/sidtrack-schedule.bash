# bash completion for sidtrack-schedule, with bash-completion's helpers:
# --opt=VALUE and --opt VALUE both complete, file names with blanks stay one
# word, and a folder completes with its / and no space.

_sidtrack_schedule() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --reference)
      _filedir
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W "text csv json svg" -- "$cur"))
      return
      ;;
    --from | --until | --at)
      COMPREPLY=($(compgen -W "now" -- "$cur"))
      return
      ;;
    --hours | --help | -h | --version | -V)
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--reference= --from= --until= --hours= --format= --at= --follow \
      --watch --help --version" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
  fi
}
complete -F _sidtrack_schedule sidtrack-schedule
