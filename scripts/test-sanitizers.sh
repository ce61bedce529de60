#!/usr/bin/env bash
# The whole suite under ASan+UBSan, then the threaded tests under TSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHSC_SANITIZE=address
ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)" -LE e2e
"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHSC_SANITIZE=thread
# Tests whose names contain "Thread" exercise two threads at once.
ctest --test-dir "$root/build-tsan" --output-on-failure -j "$(nproc)" -R 'Thread' -LE e2e
