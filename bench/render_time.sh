#!/usr/bin/env bash
# Wall time of `hsctool render` for ten minutes of music (--seconds 600) of the
# nine-channel fixture module, to a file in a temporary folder: WAV at the
# native rate, WAV at 48 kHz, FLAC at 44.1 kHz. Prints the median of
# BENCH_RUNS runs (default 3) and the real-time factor (600 s / wall time).
# Usage: bench/render_time.sh [BUILD_DIR] [MODULE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
module=${2:-$root/tests/e2e/fixtures/alpha.hsc}
runs=${BENCH_RUNS:-3}
work=$(mktemp -d /tmp/hsc-render-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "module: $module; $runs runs each, median"
for format in "wav:" "wav:48000" "flac:44100"; do
  ext=${format%%:*} rate=${format#*:}
  args=("$module" -o "$work/out.$ext" --seconds 600)
  [ -n "$rate" ] && args+=(--rate "$rate")
  times=()
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$build/hsctool" render "${args[@]}" 2>/dev/null
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000000 )))
  done
  ms=$(printf '%s\n' "${times[@]}" | median)
  size=$(stat -c %s "$work/out.$ext")
  awk -v ext="$ext" -v rate="${rate:-49716}" -v ms="$ms" -v size="$size" 'BEGIN {
    printf "%-4s %6s Hz: %6.2f s wall, %5.0fx real time, %5.1f MB\n", ext, rate, ms / 1000, 600000 / ms, size / 1e6 }'
done
