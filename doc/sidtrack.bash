# bash completion for sidtrack, with bash-completion's helpers: the
# dialogue takes no file or other argument, only --help (-h) or --version
# (-V), and the first of them decides, so nothing is offered after one.

_sidtrack() {
  local cur prev words cword
  _init_completion || return
  ((cword == 1)) || return
  COMPREPLY=($(compgen -W "--help --version -h -V" -- "$cur"))
}
complete -F _sidtrack sidtrack
