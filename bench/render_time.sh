#!/usr/bin/env bash
# Wall time of `hsctool render` for ten minutes of music (--seconds 600) of
# each module given (default: the nine-channel fixture module), to a file in
# a temporary folder, by thread count (BENCH_THREADS, default "1 2 4 8"): WAV
# and FLAC at the native rate and FLAC at 44.1 kHz (BENCH_FORMATS, default
# "wav: flac: flac:44100"; "wav:48000" also works). Prints the median of
# BENCH_RUNS runs (default 5) with the range and the real-time factor, then
# how time and peak memory (max RSS) grow with the song's length: 1, 10 and
# 60 minutes (BENCH_MINUTES) at the default thread count, one run each. The
# load average is printed before and after.
# Usage: bench/render_time.sh [BUILD_DIR] [MODULE...]   (bench/render_time.sh build demos/*.hsc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
modules=("${@:-$root/tests/e2e/fixtures/alpha.hsc}")
runs=${BENCH_RUNS:-5}
threads=${BENCH_THREADS:-1 2 4 8}
formats=${BENCH_FORMATS:-wav: flac: flac:44100}
minutes=${BENCH_MINUTES:-1 10 60}
work=$(mktemp -d /tmp/hsc-render-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

sorted() { tr ' ' '\n' | sed '/^$/d' | sort -n; }
median() { sorted | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
low() { sorted | head -1; }
high() { sorted | tail -1; }

for module in "${modules[@]}"; do
  echo "module: $module; $runs runs each; $(nproc) hardware threads"
  echo "load before: $(uptime | sed 's/.*load average: //')"
  for format in $formats; do
    ext=${format%%:*} rate=${format#*:}
    for t in $threads; do
      args=("$module" -o "$work/out.$ext" --seconds 600 --threads "$t")
      [ -n "$rate" ] && args+=(--rate "$rate")
      times=""
      for _ in $(seq "$runs"); do
        t0=$(date +%s%N)
        "$build/hsctool" render "${args[@]}" 2>/dev/null
        t1=$(date +%s%N)
        times+=" $(( (t1 - t0) / 1000000 ))"
      done
      ms=$(echo "$times" | median)
      size=$(stat -c %s "$work/out.$ext")
      awk -v ext="$ext" -v rate="${rate:-49716}" -v t="$t" -v ms="$ms" -v lo="$(echo "$times" | low)" \
        -v hi="$(echo "$times" | high)" -v size="$size" 'BEGIN {
        printf "%-4s %6s Hz, %d threads: %5.2f s wall (%.2f-%.2f), %5.0fx real time, %5.1f MB\n",
          ext, rate, t, ms / 1000, lo / 1000, hi / 1000, 600000 / ms, size / 1e6 }'
    done
  done
  echo "load after: $(uptime | sed 's/.*load average: //')"

  echo "length (default threads): wall time, peak resident memory"
  for format in $formats; do
    ext=${format%%:*} rate=${format#*:}
    for m in $minutes; do
      args=("$module" -o "$work/out.$ext" --seconds $((m * 60)))
      [ -n "$rate" ] && args+=(--rate "$rate")
      /usr/bin/time -f "%e %M" -o "$work/time" "$build/hsctool" render "${args[@]}" 2>/dev/null
      read -r wall rss < "$work/time"
      awk -v ext="$ext" -v rate="${rate:-49716}" -v m="$m" -v wall="$wall" -v rss="$rss" 'BEGIN {
        printf "%-4s %6s Hz, %3d min: %6.2f s wall, %5.1f MB max RSS\n", ext, rate, m, wall, rss / 1024 }'
    done
  done
  echo "load after: $(uptime | sed 's/.*load average: //')"
done
