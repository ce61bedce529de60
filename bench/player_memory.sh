#!/usr/bin/env bash
# Player memory against folder size: hscplay in an 80x25 tmux pane, started
# in a folder of N empty .hsc files (and once more with the same number of
# files that do not match *.hsc beside them), for N in MEMORY_COUNTS
# (default "0 1000 100000"). Prints, per folder, the peak resident memory
# (VmHWM) once the grid shows, the time from launch to the full grid, and
# the bytes per file above the empty folder. The audio goes to SDL's disk
# driver writing to /dev/null. Usage: bench/player_memory.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
counts=${MEMORY_COUNTS:-0 1000 100000}
work=$(mktemp -d /tmp/hscplay-memory.XXXXXX)
sock=hscplay-memory-$$
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null
source "$root/bench/common.bash"

# Names of 20 characters ("song-000001-fm.hsc" and so on), longer than the
# 15 a std::string holds without a heap block, as most real names are.
make_folder() {  # DIR COUNT EXTENSION
  mkdir -p "$1"
  (cd "$1" && seq -f "song-%06g-tune.$3" 1 "$2" | xargs -r touch)
}

measure() {  # DIR -> "kB ms"
  tm kill-session -t mem 2>/dev/null || true
  local t0; t0=$(now_ms)
  tm new-session -d -s mem -x 80 -y 25 "cd $1 && exec $build/hscplay"
  # The screen goes out once the folder is read and the grid filled.
  until grep -qF "[D] DRoP 2 DoS" <<<"$(tm capture-pane -p -t mem 2>/dev/null)"; do sleep 0.01; done
  local pid; pid=$(tm display-message -p -t mem "#{pane_pid}")
  sleep 0.5
  local ms=$(( $(now_ms) - t0 - 500 ))
  local kb; kb=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  tm send-keys -t mem Escape
  for _ in $(seq 100); do tm has-session -t mem 2>/dev/null || break; sleep 0.05; done
  echo "$kb $ms"
}

tm new-session -d -s keep "exec sleep 3600"
base=""
for n in $counts; do
  make_folder "$work/hsc-$n" "$n" hsc
  read -r kb ms < <(measure "$work/hsc-$n")
  [ -z "$base" ] && base=$kb
  per=$([ "$n" -gt 0 ] && awk -v a="$kb" -v b="$base" -v n="$n" 'BEGIN {printf "%.0f", (a - b) * 1024 / n}' || echo -)
  echo "$n .hsc files: VmHWM $kb kB, $per bytes per file above the first folder, grid after about $ms ms"
  if [ "$n" -gt 0 ]; then
    make_folder "$work/hsc-$n" "$n" txt
    read -r kb ms < <(measure "$work/hsc-$n")
    echo "$n .hsc and $n .txt files: VmHWM $kb kB, grid after about $ms ms"
  fi
  rm -rf "$work/hsc-$n"
done
