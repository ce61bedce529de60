# bash completion for hsctool: sub-commands, each command's options, and
# module files (*.hsc, any case; play also *.m3u, *.m3u8; play, render and
# info also *.vgm, *.vgz), schedules (*.sched) for chip, or folders where
# they go; help takes a command.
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
  local commands="help play render info vgm chip compose decompose regdump devices hwtest"
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local command=${words[1]} options="" pattern="[hH][sS][cC]" also="" vgm="[vV][gG][mMzZ]"
  case $command in
    help)
      ((cword == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      return ;;
    play) options="--loops --forever --fade --volume --raw --shuffle --repeat-list --start --end --tempo --mute --solo
                   --save-list --status-fd --status -q --quiet -v --verbose --no-mpris --notify --audio-device
                   --list-audio-devices --device --help"; also="[mM]3[uU]* $vgm" ;;
    render) options="-o --output --format --rate --loops --seconds --fade --volume --raw --linear --tempo --mute
                     --solo --stems --threads --help"; also=$vgm ;;
    info) options="--json --help"; also=$vgm ;;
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
    --stems)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --rate) mapfile -t COMPREPLY < <(compgen -W "44100 48000 49716 96000" -- "$cur"); return ;;
    --loops|--fade|--volume|--seconds|--start|--end|--tempo|--status-fd|--ticks|--fade-at) return ;;
    --status) mapfile -t COMPREPLY < <(compgen -W "json" -- "$cur"); return ;;
    --mute|--solo) mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8 9 bd sd tt cy hh" -- "$cur"); return ;;
    --format) mapfile -t COMPREPLY < <(compgen -W "wav flac" -- "$cur"); return ;;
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
  local -a more
  read -ra more <<< "$also"
  local IFS=$'\n' each
  COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$pattern" -- "$cur"))
  for each in "${more[@]}"; do COMPREPLY+=($(compgen -f -X "!*.$each" -- "$cur")); done
}
complete -F _hsctool hsctool
