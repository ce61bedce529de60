# bash completion for hsctool: sub-commands, each command's options, and
# module files (*.hsc, any case; play also *.m3u, *.m3u8; render and info
# also *.vgm, *.vgz),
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
    play) options="--loops --forever --fade --volume --raw --shuffle --repeat-list --start --end --tempo --save-list
                   --status-fd --status -q --quiet -v --verbose --no-mpris --notify --audio-device
                   --list-audio-devices --help"; also="[mM]3[uU]*" ;;
    render) options="-o --output --rate --loops --seconds --fade --volume --raw --linear --tempo --threads --help"; also="[vV][gG][mMzZ]" ;;
    info) options="--json --help"; also="[vV][gG][mMzZ]" ;;
    chip) options="-o --output --compare --plain --help"; pattern="[sS][cC][hH][eE][dD]" ;;
    vgm) options="-o --output --loops --help" ;;
    compose) options="-o --output --help"; pattern="[tT][xX][tT]" ;;
    decompose) options="-o --output --help" ;;
    regdump) options="--ticks --status --fade-at --stop --help" ;;
    *) return ;;
  esac
  case $prev in
    -o|--output|--compare|--save-list)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --rate) mapfile -t COMPREPLY < <(compgen -W "44100 48000 49716 96000" -- "$cur"); return ;;
    --loops|--fade|--volume|--seconds|--start|--end|--tempo|--status-fd|--ticks|--fade-at) return ;;
    --status) mapfile -t COMPREPLY < <(compgen -W "json" -- "$cur"); return ;;
    --audio-device)
      local IFS=$'\n'
      mapfile -t COMPREPLY < <(compgen -W "$(hsctool play --list-audio-devices 2>/dev/null)" -- "$cur")
      return ;;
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
