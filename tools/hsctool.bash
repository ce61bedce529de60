# bash completion for hsctool: sub-commands, each command's options, and
# module files (*.hsc, any case; render and info also *.vgm, *.vgz),
# schedules (*.sched) for chip, or folders where they go.
_hsctool() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi
  local commands="help play render info vgm chip compose decompose regdump"
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local command=${words[1]} options="" pattern="[hH][sS][cC]" also=""
  case $command in
    play) options="--loops --forever --fade --volume --raw --shuffle --start --help" ;;
    render) options="-o --output --rate --loops --seconds --fade --volume --raw --linear --threads --help"; also="[vV][gG][mMzZ]" ;;
    info) options="--json --help"; also="[vV][gG][mMzZ]" ;;
    chip) options="-o --output --compare --plain --help"; pattern="[sS][cC][hH][eE][dD]" ;;
    vgm) options="-o --output --loops --help" ;;
    compose) options="-o --output --help"; pattern="[tT][xX][tT]" ;;
    decompose) options="-o --output --help" ;;
    regdump) options="--ticks --status --fade-at --stop --help" ;;
    *) return ;;
  esac
  case $prev in
    -o|--output|--compare)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --rate) mapfile -t COMPREPLY < <(compgen -W "44100 48000 49716 96000" -- "$cur"); return ;;
    --loops|--fade|--volume|--seconds|--start|--ticks|--fade-at) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$pattern" -- "$cur"))
  if [ -n "$also" ]; then COMPREPLY+=($(compgen -f -X "!*.$also" -- "$cur")); fi
}
complete -F _hsctool hsctool
