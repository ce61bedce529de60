#!/usr/bin/env bash
# Measures hsctool play as a user runs it, in a tmux pane, playing the
# fixture alpha.hsc on the SDL disk driver (real-time pacing). Prints
#   - key press to status line: tmux send-keys + / - until the status line
#     shows the new volume, median and worst of 20; the same for Up (a seek
#     60 s on, which replays the song) and Down (back, from a checkpoint),
#     10 each;
#   - CPU of the whole process over BENCH_SECONDS (default 30) of playback,
#     and, under the same conditions right after, of the full-screen player
#     (hscplay alpha), in % of one core;
#   - tmux's own round trip (a key to a pane running cat).
# The timings include tmux's delivery and capture, so they are upper bounds.
# Usage: bench/play_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${BENCH_SECONDS:-30}
work=$(mktemp -d /tmp/hscplay-bench.XXXXXX)
sock=hscplay-play-bench-$$
tm() { tmux -L "$sock" -f /dev/null "$@"; }
source "$root/bench/common.bash"
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root"/tests/e2e/fixtures/*.hsc "$work/"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null

status() { tm capture-pane -p -t bench | grep -F "[1/1]" | tail -1; }

echo_median=$(tmux_round_trip_ms)

tm new-session -d -s bench -x 100 -y 5 "cd $work && exec $build/hsctool play --forever alpha.hsc"
until status | grep -q "+0 dB"; do sleep 0.01; done
pid=$(tm display-message -p -t bench "#{pane_pid}")

# Volume keys: the status shows +1 dB, then +0 dB again.
vol=()
for k in $(seq 20); do
  if (( k % 2 )); then key=+; want="+1 dB"; else key=-; want="+0 dB"; fi
  t0=$(now_ms)
  tm send-keys -t bench "$key"
  until status | grep -qF -- "$want"; do sleep 0.001; done
  vol+=($(( $(now_ms) - t0 )))
  sleep 0.05
done
# Up seeks 60 s on (replaying from where it is), Down back (replaying from
# the checkpoint before the target): until the minute shown changes.
minute() { status | sed -n 's/.*  \([0-9]*\):[0-9][0-9] \/ .*/\1/p'; }
# The ms from KEY until the minute shown changes, ten times.
seek_times() {
  local key=$1 k before t0
  for k in $(seq 10); do
    before=$(minute)
    t0=$(now_ms)
    tm send-keys -t bench "$key"
    until [ "$(minute)" != "$before" ]; do sleep 0.001; done
    echo $(( $(now_ms) - t0 ))
  done
}
mapfile -t up < <(seek_times Up)
mapfile -t down < <(seek_times Down)

ticks() { awk '{print $14 + $15}' "$1"; }
hz=$(getconf CLK_TCK)
cpu_of() {
  local p=$1 c0 c1 t0 t1
  c0=$(ticks /proc/$p/stat); t0=$(now_ms)
  sleep "$seconds"
  c1=$(ticks /proc/$p/stat); t1=$(now_ms)
  awk -v c=$((c1 - c0)) -v hz="$hz" -v ms=$((t1 - t0)) 'BEGIN {printf "%.2f", 100 * c / hz / (ms / 1000)}'
}
cpu_play=$(cpu_of "$pid")
peak_play=$(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")
tm send-keys -t bench q
sleep 0.5
tm kill-session -t bench 2>/dev/null || true

tm new-session -d -s full -x 80 -y 25 "cd $work && exec $build/hscplay alpha"
until tm capture-pane -p -t full | grep -qF "iNSTRuMeNT # 8"; do sleep 0.01; done
cpu_full=$(cpu_of "$(tm display-message -p -t full "#{pane_pid}")")
tm send-keys -t full Escape

stats() { echo "$(printf '%s\n' "$@" | median) ms median, $(printf '%s\n' "$@" | sort -n | tail -1) ms worst"; }
echo "key to status line (+/-, 20): $(stats "${vol[@]}") (tmux's own round trip: ${echo_median} ms median)"
echo "Up, seek 60 s forward (10): $(stats "${up[@]}"); positions reached up to 10 min"
echo "Down, seek 60 s back by replay from the checkpoint before (10): $(stats "${down[@]}")"
echo "CPU while playing ${seconds} s: hsctool play ${cpu_play} % of one core, hscplay ${cpu_full} % (same conditions, right after)"
echo "peak memory of hsctool play: ${peak_play}"
