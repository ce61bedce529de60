#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang, ASan and UBSan into
# build-fuzz/, and runs each for SECONDS (default 60), all at once. Each
# starts from its minimised corpus in fuzz/corpus/TARGET (kept in the repo,
# reproducers of past faults included) and seeds made afresh: the test
# builder's modules (written by the targets themselves) and the demo tunes,
# as modules and as notation text. New inputs go to build-fuzz/corpus/TARGET,
# kept between runs; a finding is saved as build-fuzz/findings/TARGET-crash-...
# and makes the script fail. It prints each target's executions per second.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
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

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings" "$build/logs"
pids=()
for t in "${targets[@]}"; do
  seeds="$build/seeds/$t"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$build/corpus/$t"
  if [ "$t" = fuzz_notation ]; then
    for s in "${demo_texts[@]+"${demo_texts[@]}"}"; do cp "$s" "$seeds/"; done
  else
    for s in "${demo_modules[@]+"${demo_modules[@]}"}"; do cp "$s" "$seeds/"; done
  fi
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=("-dict=$root/fuzz/$t.dict")
  # Modules reach 65,535 bytes (info reads larger files too). The others
  # get inputs about as long as their structure needs: a few hundred key
  # bytes or register writes, notation text of a few lines, a module image
  # with its tables and the start of a pattern.
  case "$t" in
    fuzz_keys) max_len=256 ;;
    fuzz_opl2) max_len=300 ;;
    fuzz_notation) max_len=2048 ;;
    fuzz_notation_bytes) max_len=2048 ;;
    *) max_len=70000 ;;
  esac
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
if [ "$status" -ne 0 ]; then
  ls "$build"/findings/ >&2
fi
exit "$status"
