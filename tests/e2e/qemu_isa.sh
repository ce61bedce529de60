#!/usr/bin/env bash
# The ISA path on a card: a QEMU guest (Debian's kernel, an initramfs with
# busybox and hsctool, scripts/isa-guest.sh) plays drive.hsc through
# ioport:388 into QEMU's emulated AdLib card for 6 s (--end; the chip is
# reset on the way out). QEMU's OPL2 is another
# emulation, not sample for sample ours, so what it recorded is compared with
# our render by what is heard (wav_compare): the note onsets and the pitch of
# each 10 ms frame. Skipped (exit 77, one line) where no guest can boot.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/hscplay-qemu.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=6
rc=0
"$root/scripts/isa-guest.sh" "$build/hsctool" "$build/demos/drive.hsc" "$seconds" "$work/guest.wav" 2> "$work/guest.log" || rc=$?
if [ "$rc" = 77 ]; then
  grep '^isa-guest:' "$work/guest.log" | tail -1
  exit 77
fi
[ "$rc" = 0 ] || { cat "$work/guest.log" >&2; echo "FAIL: the guest failed" >&2; exit 1; }
grep -E '^isa-guest:|lag' "$work/guest.log"
"$build/hsctool" render "$build/demos/drive.hsc" -o "$work/ours.wav" --rate 44100 --raw --seconds 10 > /dev/null 2>&1
"$build/wav_compare" "$work/ours.wav" "$work/guest.wav" || { echo "FAIL: the guest's card did not play the demo's notes" >&2; exit 1; }
echo "ok"
