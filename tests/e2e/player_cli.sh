#!/usr/bin/env bash
# --help and --version print and exit 0; without a terminal the player says
# so in one line on stderr and exits 1 before drawing anything.
set -euo pipefail
hscplay=$(cd "${1:?build directory}" && pwd)/hscplay
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$hscplay" --help > "$out/help" </dev/null
grep -q "^Usage: hscplay" "$out/help" || { echo "FAIL: --help" >&2; exit 1; }
"$hscplay" --version > "$out/version" </dev/null
grep -qx "hscplay [0-9][0-9.]*" "$out/version" || { echo "FAIL: --version: $(cat "$out/version")" >&2; exit 1; }

rc=0
"$hscplay" > "$out/stdout" 2> "$out/stderr" </dev/null || rc=$?
[ "$rc" = 1 ] || { echo "FAIL: exit code $rc without a terminal" >&2; exit 1; }
[ "$(wc -l < "$out/stderr")" = 1 ] || { echo "FAIL: stderr:" >&2; cat "$out/stderr" >&2; exit 1; }
grep -q "terminal" "$out/stderr" || { echo "FAIL: stderr does not name the terminal" >&2; exit 1; }
[ ! -s "$out/stdout" ] || { echo "FAIL: something was drawn" >&2; exit 1; }
echo "ok"
