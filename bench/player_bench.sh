#!/usr/bin/env bash
# Measures the player as a user runs it: hscplay in an 80x25 tmux pane playing
# a module (BENCH_MODULE: "busy", the default, is the soak's busy module,
# nine channels with a note on every row at speed 1; "alpha" the fixture
# module). Prints
#   - start to first full screen (launch until the pane shows the whole
#     screen with the panel filled and the channel rows refreshed), median of 5;
#   - key press to screen (tmux send-keys Down/Up until the light bar has
#     moved on the pane), median and worst of 20;
#   - CPU of the whole process (all threads, synthesis included) over
#     BENCH_SECONDS (default 30) of playback, in % of one core, from utime +
#     stime in /proc/PID/stat, in BENCH_RUNS (default 3) runs of their own:
#     each run, then the minimum and the median; with each run the main
#     thread's and the audio thread's share and their wake-ups a second
#     (voluntary context switches); then the same for `hsctool play
#     --forever` on the same module in a 100x5 pane;
#   - peak resident memory (VmHWM);
#   - the machine's load average before the CPU runs.
# Both timings include tmux's own delivery and capture, so they are upper
# bounds for the player. Usage: bench/player_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${BENCH_SECONDS:-30}
runs=${BENCH_RUNS:-3}
module=${BENCH_MODULE:-busy}
work=$(mktemp -d /tmp/hscplay-bench.XXXXXX)
sock=hscplay-bench-$$
tm() { tmux -L "$sock" -f /dev/null "$@"; }
source "$root/bench/common.bash"
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root"/tests/e2e/fixtures/*.hsc "$work/"
"$root/bench/busy_module.sh" > "$work/busy.txt"
"$build/hsctool" compose "$work/busy.txt" -o "$work/busy.hsc" > /dev/null
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=$work/audio.raw

full_screen() {
  local s; s=$(tm capture-pane -p -t bench)
  grep -qF "[D] DRoP 2 DoS" <<<"$s" && grep -qF "SoNG : ${module^^}.HSC" <<<"$s" &&
    grep -qF "MoDE : MS-DoS" <<<"$s" && grep -qF "iNSTRuMeNT # 8" <<<"$s"
}

# The pane waits for a line on its input, then becomes the player.
launch() {
  tm new-session -d -s bench -x 80 -y 25 "cd $work && read go && exec $build/hscplay $module"
  sleep 0.3
}
stop() {
  tm send-keys -t bench Escape
  for _ in $(seq 100); do tm has-session -t bench 2>/dev/null || return 0; sleep 0.05; done
  tm kill-session -t bench 2>/dev/null || true
}

# tmux's own round trip: a key to a pane running cat until the pane shows it.
echo_median=$(tmux_round_trip_ms)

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
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "$1"; }
hz=$(getconf CLK_TCK)
percent() { awk -v c="$1" -v hz="$hz" -v ms="$2" 'BEGIN {printf "%.2f", 100 * c / hz / (ms / 1000)}'; }
peak=$(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")
stop
load=$(cut -d' ' -f1-3 /proc/loadavg)

# Each CPU run in a player of its own, the window starting 2 s after the
# screen is full (hscplay) or the status line is out (hsctool play); the
# audio thread is SDL's.
cpus=()
lines=()
play_cpus=()
play_lines=()
# cpu_run RUN: measures the player in pane "bench" into cpu and line.
cpu_run() {
  local r=$1
  pid=$(tm display-message -p -t bench "#{pane_pid}")
  sleep 2
  audio=$(for t in /proc/$pid/task/*; do case $(cat "$t/comm") in SDLAudio*) echo "${t##*/}" ;; esac; done | head -1)
  c0=$(ticks /proc/$pid/stat); m0=$(ticks /proc/$pid/task/$pid/stat); w0=$(wakeups /proc/$pid/task/$pid/status)
  a0=$(ticks /proc/$pid/task/$audio/stat); v0=$(wakeups /proc/$pid/task/$audio/status); t0=$(now_ms)
  sleep "$seconds"
  c1=$(ticks /proc/$pid/stat); m1=$(ticks /proc/$pid/task/$pid/stat); w1=$(wakeups /proc/$pid/task/$pid/status)
  a1=$(ticks /proc/$pid/task/$audio/stat); v1=$(wakeups /proc/$pid/task/$audio/status); t1=$(now_ms)
  ms=$((t1 - t0))
  cpu=$(percent $((c1 - c0)) $ms)
  line="run $r: ${cpu} % (main thread $(percent $((m1 - m0)) $ms) %, $(( (w1 - w0) * 1000 / ms )) wake-ups/s; audio thread $(cat /proc/$pid/task/$audio/comm) $(percent $((a1 - a0)) $ms) %, $(( (v1 - v0) * 1000 / ms )) wake-ups/s)"
}
for r in $(seq "$runs"); do
  launch
  tm send-keys -t bench Enter
  until full_screen; do sleep 0.01; done
  cpu_run "$r"
  cpus+=("$cpu")
  lines+=("$line")
  stop
done
for r in $(seq "$runs"); do
  tm new-session -d -s bench -x 100 -y 5 "cd $work && exec $build/hsctool play --forever $module.hsc"
  until tm capture-pane -p -t bench | grep -qF "[1/1]"; do sleep 0.01; done
  cpu_run "$r"
  play_cpus+=("$cpu")
  play_lines+=("$line")
  tm send-keys -t bench q
  for _ in $(seq 100); do tm has-session -t bench 2>/dev/null || break; sleep 0.05; done
  tm kill-session -t bench 2>/dev/null || true
done
cpu_min=$(printf '%s\n' "${cpus[@]}" | sort -n | head -1)
cpu_median=$(printf '%s\n' "${cpus[@]}" | median)
play_min=$(printf '%s\n' "${play_cpus[@]}" | sort -n | head -1)
play_median=$(printf '%s\n' "${play_cpus[@]}" | median)

echo "module: $module.hsc; load average before the CPU runs: $load ($(nproc) cores)"
echo "start to first full screen: ${start_median} ms (median of 5: ${starts[*]})"
echo "key press to screen: ${lat_median} ms median, ${lat_worst} ms worst of 20 (tmux's own round trip: ${echo_median} ms median)"
echo "CPU while playing ${seconds} s, ${runs} runs: ${cpu_min} % of one core at least, ${cpu_median} % median"
printf '  %s\n' "${lines[@]}"
echo "hsctool play, the same: ${play_min} % of one core at least, ${play_median} % median"
printf '  %s\n' "${play_lines[@]}"
echo "peak memory: ${peak}"
