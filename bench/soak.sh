#!/usr/bin/env bash
# Soak: SOAK_SECONDS (default 600) of hscplay playing a busy module (speed 1,
# all nine channels starting a note on every row, a slide on most cells, a
# different fine tune on every channel) in an 80x25 tmux pane, while
# SOAK_LOAD (default 2) other processes keep cores busy. The audio goes to
# SDL's "dummy" driver (SDL_AUDIODRIVER overrides), which paces the
# callbacks like a device and so runs the whole path: engine, OPL2 core,
# resampler. With HSC_AUDIO_STATS=1 the player prints its underrun count at
# the end; this script prints that line, the song position reached and the
# player's CPU time. Usage: bench/soak.sh [BUILD_DIR]
# Not part of CI: it takes ten minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${SOAK_SECONDS:-600}
load=${SOAK_LOAD:-2}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
source "$root/tests/e2e/common.bash" "$build"

# The busy module, in the notation: four patterns of 64 rows x 9 channels.
notes=(C D E F G A B)
{
  for i in $(seq 0 8); do
    echo "instrument $i"
    echo "  modulator multiple=$((i % 4 + 1)) level=$((10 + i)) attack=15 decay=4 sustain=5 release=6 hold=1 vibrato=1"
    echo "  carrier   multiple=1 level=$i attack=15 decay=3 sustain=4 release=5 hold=1 tremolo=1"
    echo "  feedback=$((i % 8)) connection=$([ $((i % 3)) = 0 ] && echo add || echo fm) finetune=$((i + 1))"
  done
  echo "order 0 1 2 3 >0"
  for p in 0 1 2 3; do
    echo "pattern $p"
    for r in $(seq 0 63); do
      row=$(printf '%02d' "$r")
      for c in $(seq 0 8); do
        n=${notes[$(( (r * 3 + c * 2 + p) % 7 ))]}
        o=$(( (r + c + p) % 6 + 1 ))
        if [ "$p$r$c" = "000" ]; then e=spd1; elif [ $(( (r + c) % 4 )) = 0 ]; then e=lev$(( (r % 8) * 4 )); else e=up$(( (r + c) % 16 + 1 )); fi
        row+=" | $n-$o $e"
      done
      echo "$row"
    done
  done
} > "$WORK/busy.txt"
"$build/hsctool" compose "$WORK/busy.txt" -o "$WORK/mods/busy.hsc"

loaders=()
stop_loaders() {
  for pid in "${loaders[@]+"${loaders[@]}"}"; do kill "$pid" 2>/dev/null || true; done
}
trap 'stop_loaders; cleanup' EXIT
for _ in $(seq "$load"); do
  bash -c 'while :; do :; done' &
  loaders+=($!)
done

PLAYER_ENV="HSC_AUDIO_STATS=1" start_player busy
wait_for "SoNG : BUSY.HSC"
wait_for "iNSTRuMeNT # 8"
echo "soak: ${seconds} s of busy.hsc on SDL_AUDIODRIVER=$SDL_AUDIODRIVER with $load busy processes ($(nproc) cores)"
sleep "$seconds"
position=$(line 16)
ticks=$(awk '{print $14 + $15}' "/proc/$PID/stat")
keys Escape
wait_exit 10
stop_loaders
[ "$RC" = 0 ] || fail "exit code $RC"
echo "soak: position at the end: $(echo "$position" | tr -s ' ')"
echo "soak: player CPU $(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }') % of one core"
grep "underruns" "$WORK/stderr" || fail "no underrun count on stderr"
