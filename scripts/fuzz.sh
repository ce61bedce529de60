#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang, ASan and UBSan into
# build-fuzz/, and runs each for SECONDS (default 60), all at once. Each
# starts from its minimised corpus in fuzz/corpus/TARGET (kept in the repo,
# reproducers of past faults included) and seeds made afresh: the test
# builder's modules (written by the targets themselves) and the demo tunes,
# as modules and as notation text. New inputs go to build-fuzz/corpus/TARGET,
# kept between runs; a finding is saved as build-fuzz/findings/TARGET-crash-...
# and makes the script fail. It prints each target's executions per second
# and the machine's load average before and after.
#
#   scripts/fuzz.sh --minimise   merges fuzz/corpus/TARGET and what runs
#     have added in build-fuzz/corpus/TARGET into a fresh folder (libFuzzer's
#     -merge=1: the fewest, smallest inputs that reach every code edge), keeps
#     the repro-* files, and puts the result in fuzz/corpus/TARGET.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=run
seconds=${1:-60}
if [ "$seconds" = --minimise ]; then mode=minimise; seconds=0; fi
build=${HSC_FUZZ_BUILD:-$root/build-fuzz}
"$root/scripts/setup.sh"

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHSC_FUZZ=ON -DHSC_SANITIZE=address -DHSC_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fsanitize-coverage-allowlist=$root/fuzz/coverage.txt" \
  > "$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; exit 1; }
# The allowlist is read by the compiler, not tracked by the build: a change
# to it rebuilds everything.
if ! cmp -s "$root/fuzz/coverage.txt" "$build/coverage.txt"; then
  cmake --build "$build" --target clean > /dev/null
  cp "$root/fuzz/coverage.txt" "$build/coverage.txt"
fi
targets=()
for f in "$root"/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" hsctool > "$build/fuzz-build.log" 2>&1 \
  || { tail -n 40 "$build/fuzz-build.log" >&2; exit 1; }

# The demo tunes: shipped modules, and those composed from their text.
demo_modules=()
demo_texts=()
for m in "$root"/demos/*.hsc "$root"/demos/*.HSC; do [ -f "$m" ] && demo_modules+=("$m"); done
for t in "$root"/demos/*.txt; do
  [ -f "$t" ] || continue
  demo_texts+=("$t")
  out="$build/demo-seeds/$(basename "$t" .txt).hsc"
  mkdir -p "$build/demo-seeds"
  "$build/hsctool" compose "$t" -o "$out" 2>/dev/null && demo_modules+=("$out")
done

# Modules reach 65,535 bytes (info reads larger files too). The others get
# inputs about as long as their structure needs: a few hundred key bytes or
# register writes, notation text of a few lines, a module image with its
# tables and the start of a pattern.
max_len() {
  case "$1" in
    fuzz_keys) echo 256 ;;
    fuzz_opl2) echo 300 ;;
    fuzz_notation) echo 2048 ;;
    fuzz_notation_bytes) echo 2048 ;;
    *) echo 70000 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings" "$build/logs"

# The demo tunes as seeds of target $1 in folder $2 (the builder's modules
# are written there by the target itself, through HSC_FUZZ_SEEDS).
demo_seeds() {
  if [ "$1" = fuzz_notation ]; then
    for s in "${demo_texts[@]+"${demo_texts[@]}"}"; do cp "$s" "$2/"; done
  else
    for s in "${demo_modules[@]+"${demo_modules[@]}"}"; do cp "$s" "$2/"; done
  fi
}

if [ "$mode" = minimise ]; then
  # The fresh folder starts with the seeds, so that what they reach anyway
  # is not kept twice; they are taken out again after the merge. Only code
  # edges count (-use_counters=0): one input for each edge the seeds miss.
  # Keeping one for every hit count as well made the corpus ten times as
  # large, and a run finds those counts again within its first seconds.
  for t in "${targets[@]}"; do
    fresh="$build/merged/$t"
    rm -rf "$fresh"
    mkdir -p "$fresh" "$build/corpus/$t"
    demo_seeds "$t" "$fresh"
    seeds=("$fresh"/*)
    pool=("$build/corpus/$t")
    [ -d "$root/fuzz/corpus/$t" ] && pool+=("$root/fuzz/corpus/$t")
    HSC_FUZZ_SEEDS="$fresh" "$build/$t" -merge=1 -use_counters=0 -max_len="$(max_len "$t")" -timeout=60 -rss_limit_mb=4096 \
      "$fresh" "${pool[@]}" > "$build/logs/$t-merge.log" 2>&1 \
      || { tail -n 20 "$build/logs/$t-merge.log" >&2; exit 1; }
    rm -f "${seeds[@]}" "$fresh"/builder-*
    for r in "$root/fuzz/corpus/$t"/repro-*; do
      [ -f "$r" ] || continue
      rm -f "$fresh/$(sha1sum < "$r" | cut -d' ' -f1)"
      cp "$r" "$fresh/"
    done
    rm -rf "$root/fuzz/corpus/$t"
    cp -r "$fresh" "$root/fuzz/corpus/$t"
    printf '%-20s %5d inputs, %8d bytes\n' "$t" "$(find "$fresh" -type f | wc -l)" \
      "$(find "$fresh" -type f -printf '%s\n' | awk '{n += $1} END {print n + 0}')"
  done
  exit 0
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
pids=()
for t in "${targets[@]}"; do
  seeds="$build/seeds/$t"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$build/corpus/$t"
  demo_seeds "$t" "$seeds"
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=("-dict=$root/fuzz/$t.dict")
  max_len=$(max_len "$t")
  kept=()
  [ -d "$root/fuzz/corpus/$t" ] && kept=("$root/fuzz/corpus/$t")
  (
    cd "$build"
    HSC_FUZZ_SEEDS="$seeds" "$build/$t" "${dict[@]+"${dict[@]}"}" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" "${kept[@]+"${kept[@]}"}" "$seeds" \
      > "$build/logs/$t.log" 2>&1
  ) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result="no finding"; else result="FINDING (log: $build/logs/$t.log)"; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -n 1)
  rate=$(sed -n 's/.*DONE .* exec\/s: \([0-9]*\).*/\1/p' "$build/logs/$t.log" | tail -n 1)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  printf '%-20s %10s executions in %ss, %6s exec/s, corpus %s, %s\n' "$t" "${runs:-?}" "$seconds" "${rate:-?}" \
    "$corpus" "$result"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
if [ "$status" -ne 0 ]; then
  ls "$build"/findings/ >&2
fi
exit "$status"
