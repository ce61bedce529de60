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

"$root/bench/busy_module.sh" > "$WORK/busy.txt"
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
