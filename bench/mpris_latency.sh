#!/usr/bin/env bash
# MPRIS round-trip latency of `hsctool play`: on a session bus of its own
# (dbus-run-session), with HSC_AUDIO=null, BENCH_ROUNDS (default 200) calls of
# PlayPause, each timed by bus_helper from the call to the PropertiesChanged
# that tells the new PlaybackStatus. Prints the median, the 90th percentile
# and the longest, with the load average before and after.
# Usage: bench/mpris_latency.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${BENCH_ROUNDS:-200}
if [ -z "${HSC_BENCH_ON_BUS:-}" ]; then
  exec env HSC_BENCH_ON_BUS=1 dbus-run-session -- bash "$0" "$build" 2> >(grep -v "fd limit" >&2)
fi
echo "load before: $(cat /proc/loadavg)"
HSC_AUDIO=null "$build/hsctool" play "$root/demos/drive.hsc" --forever < /dev/null > /dev/null 2>&1 &
play=$!
trap 'kill $play 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.mpris.MediaPlayer2.hsctool | grep -q true && break
  sleep 0.05
done
"$build/bus_helper" latency org.mpris.MediaPlayer2.hsctool "$rounds"
echo "load after: $(cat /proc/loadavg)"
