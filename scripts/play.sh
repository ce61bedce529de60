#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the player on the demo tunes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" > "$root/build.log" 2>&1 \
  || { tail -n 40 "$root/build.log" >&2; exit 1; }
cd "$root/demos"
first=$(ls -1 *.hsc 2>/dev/null | LC_ALL=C sort -f | head -n 1)
exec "$root/build/hscplay" $first
