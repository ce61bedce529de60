#!/usr/bin/env bash
# HSC_AUDIO_DEVICE names hscplay's output device by SDL's name: one that the
# driver does not have is one line and exit code 1, before the terminal is
# taken; the driver's own device plays.
set -euo pipefail
BUILD=$(cd "${1:?build directory}" && pwd)
WORK=$(mktemp -d /tmp/hsc-device.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
rc=0
HSC_AUDIO_DEVICE=nosuch "$BUILD/hscplay" < /dev/null > "$WORK/out" 2> "$WORK/err" || rc=$?
[ "$rc" = 1 ] || { echo "FAIL: exit code $rc" >&2; exit 1; }
[ "$(cat "$WORK/err")" = "hscplay: no audio device 'nosuch'; the driver's devices: 'System audio output device'" ] \
  || { echo "FAIL: stderr: $(cat "$WORK/err")" >&2; exit 1; }
[ ! -s "$WORK/out" ] || { echo "FAIL: the terminal was written to" >&2; exit 1; }
echo ok
