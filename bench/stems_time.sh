#!/usr/bin/env bash
# render --stems against one render: wall time and peak memory (max RSS) of
# `hsctool render` for ten minutes of music (--seconds 600) of the nine-channel
# fixture module, FLAC (BENCH_FORMAT, default flac; wav also works), by
# thread count (BENCH_THREADS, default "1 4"): the render alone, the stems
# alone, and both from one run. Prints the median of BENCH_RUNS runs (default
# 3) with the range, and the load average before and after.
# Usage: bench/stems_time.sh [BUILD_DIR] [MODULE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
module=${2:-$root/tests/e2e/fixtures/alpha.hsc}
runs=${BENCH_RUNS:-3}
threads=${BENCH_THREADS:-1 4}
format=${BENCH_FORMAT:-flac}
work=$(mktemp -d /tmp/hsc-stems-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

sorted() { tr ' ' '\n' | sed '/^$/d' | sort -n; }
median() { sorted | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "module: $module, 600 s, $format; $runs runs each; $(nproc) hardware threads"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for t in $threads; do
  for what in render stems both; do
    args=("$module" --seconds 600 --threads "$t" --format "$format")
    case $what in
      render) args+=(-o "$work/out.$format") ;;
      stems) args+=(--stems "$work/stems") ;;
      both) args+=(-o "$work/out.$format" --stems "$work/stems") ;;
    esac
    times="" rss=""
    for _ in $(seq "$runs"); do
      rm -rf "$work/stems" "$work/out.$format"
      /usr/bin/time -f "%e %M" -o "$work/time" "$build/hsctool" render "${args[@]}" 2>/dev/null
      read -r s kb < "$work/time"
      times+=" $s" rss+=" $kb"
    done
    size=$(du -sb "$work" | cut -f1)
    printf '%-6s %d threads: %6.2f s wall (%s), max RSS %6.1f MB, %6.1f MB written\n' "$what" "$t" \
      "$(echo "$times" | median)" "$(echo "$times" | sorted | tr '\n' ' ' | sed 's/ $//')" \
      "$(echo "$rss" | median | awk '{print $1 / 1024}')" "$(awk -v b="$size" 'BEGIN {print b / 1e6}')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
