#!/usr/bin/env bash
# Measures the player as a user runs it: hscplay in an 80x25 tmux pane playing
# a fixture module. Prints
#   - start to first full screen (launch until the pane shows the whole
#     screen with the panel filled and the channel rows refreshed), median of 5;
#   - key press to screen (tmux send-keys Down/Up until the light bar has
#     moved on the pane), median and worst of 20;
#   - CPU of the whole process (all threads, synthesis included) over
#     BENCH_SECONDS (default 30) of playback, in % of one core;
#   - peak resident memory (VmHWM).
# Both timings include tmux's own delivery and capture, so they are upper
# bounds for the player. Usage: bench/player_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${BENCH_SECONDS:-30}
work=$(mktemp -d /tmp/hscplay-bench.XXXXXX)
sock=hscplay-bench-$$
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root"/tests/e2e/fixtures/*.hsc "$work/"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=$work/audio.raw

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
full_screen() {
  local s; s=$(tm capture-pane -p -t bench)
  grep -qF "[D] DRoP 2 DoS" <<<"$s" && grep -qF "SoNG : ALPHA.HSC" <<<"$s" &&
    grep -qF "MoDE : MS-DoS" <<<"$s" && grep -qF "iNSTRuMeNT # 8" <<<"$s"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The pane waits for a line on its input, then becomes the player.
launch() {
  tm new-session -d -s bench -x 80 -y 25 "cd $work && read go && exec $build/hscplay alpha"
  sleep 0.3
}
stop() {
  tm send-keys -t bench Escape
  for _ in $(seq 100); do tm has-session -t bench 2>/dev/null || return 0; sleep 0.05; done
  tm kill-session -t bench 2>/dev/null || true
}

# tmux's own round trip: a key to a pane running cat until the pane shows it.
tm new-session -d -s echo -x 80 -y 25 cat
sleep 0.3
echo_ms=()
for k in $(seq 10); do
  t0=$(now_ms)
  tm send-keys -t echo "k$k"
  until tm capture-pane -p -t echo | grep -q "k$k"; do sleep 0.001; done
  echo_ms+=($(( $(now_ms) - t0 )))
done
tm kill-session -t echo
echo_median=$(printf '%s\n' "${echo_ms[@]}" | median)

starts=()
for _ in 1 2 3 4 5; do
  launch
  t0=$(now_ms)
  tm send-keys -t bench Enter
  until full_screen; do sleep 0.002; done
  starts+=($(( $(now_ms) - t0 )))
  stop
done
start_median=$(printf '%s\n' "${starts[@]}" | median)

launch
tm send-keys -t bench Enter
until full_screen; do sleep 0.01; done
pid=$(tm display-message -p -t bench "#{pane_pid}")
bar_line() { tm capture-pane -p -e -t bench -S $(($1 - 1)) -E $(($1 - 1)); }
lat=()
for k in $(seq 20); do
  if (( k % 2 )); then key=Down; from=18; to=19; else key=Up; from=19; to=18; fi
  before=$(bar_line $to)
  t0=$(now_ms)
  tm send-keys -t bench $key
  while [ "$(bar_line $to)" = "$before" ]; do sleep 0.001; done
  lat+=($(( $(now_ms) - t0 )))
  sleep 0.1
done
lat_median=$(printf '%s\n' "${lat[@]}" | median)
lat_worst=$(printf '%s\n' "${lat[@]}" | sort -n | tail -1)

ticks() { awk '{print $14 + $15}' "$1"; }
hz=$(getconf CLK_TCK)
c0=$(ticks /proc/$pid/stat); m0=$(ticks /proc/$pid/task/$pid/stat); t0=$(now_ms)
sleep "$seconds"
c1=$(ticks /proc/$pid/stat); m1=$(ticks /proc/$pid/task/$pid/stat); t1=$(now_ms)
percent() { awk -v c="$1" -v hz="$hz" -v ms=$((t1 - t0)) 'BEGIN {printf "%.2f", 100 * c / hz / (ms / 1000)}'; }
cpu=$(percent $((c1 - c0)))
cpu_main=$(percent $((m1 - m0)))
peak=$(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")
stop

echo "start to first full screen: ${start_median} ms (median of 5: ${starts[*]})"
echo "key press to screen: ${lat_median} ms median, ${lat_worst} ms worst of 20 (tmux's own round trip: ${echo_median} ms median)"
echo "CPU while playing ${seconds} s: ${cpu} % of one core (the main thread: ${cpu_main} %; the rest is the audio thread)"
echo "peak memory: ${peak}"
