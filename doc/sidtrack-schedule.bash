# bash completion for sidtrack-schedule

_sidtrack_schedule() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local options="--reference= --from= --until= --hours= --format= --help --version"

  # --opt VALUE as two words
  case $prev in
    --reference) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "text csv json svg" -- "$cur")); return ;;
    --from|--until) COMPREPLY=($(compgen -W "now" -- "$cur")); return ;;
    --hours) return ;;
  esac

  # --opt=VALUE as one word
  case $cur in
    --reference=*) COMPREPLY=($(compgen -f -- "${cur#*=}")); return ;;
    --format=*) COMPREPLY=($(compgen -W "text csv json svg" -- "${cur#*=}")); return ;;
    --from=*|--until=*) COMPREPLY=($(compgen -W "now" -- "${cur#*=}")); return ;;
    --hours=*) return ;;
  esac

  COMPREPLY=($(compgen -W "$options" -- "$cur"))
  [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
}
complete -F _sidtrack_schedule sidtrack-schedule
