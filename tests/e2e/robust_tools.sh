#!/usr/bin/env bash
# hsctool render and vgm when the output cannot be written: a folder that
# does not exist, a full device (/dev/full, also behind a .wav link), and a
# disk that fills up part way (a file size limit, the write then fails with
# EFBIG). Each time: one line on stderr naming the file, exit code 1, and no
# file left behind, neither the target nor a temporary. info to a full
# standard output fails the same way.
set -euo pipefail
hsctool=$(cd "${1:?build directory}" && pwd)/hsctool
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d /tmp/hscplay-e2e.XXXXXX)
log=$(mktemp -d /tmp/hscplay-e2e-log.XXXXXX)
trap 'rm -rf "$work" "$log"' EXIT
module=$fixtures/alpha.hsc

fail() {
  echo "FAIL: $*" >&2
  [ -s "$log/err" ] && { echo "--- stderr:" >&2; cat "$log/err" >&2; }
  exit 1
}

# expect_failure WHAT TARGET_FOLDER COMMAND...: runs it, checks the answer and
# that the folder holds nothing new.
expect_failure() {
  local what=$1 folder=$2 rc=0 before after
  shift 2
  before=$(ls -A "$folder" 2>/dev/null || true)
  "$@" > "$log/out" 2> "$log/err" || rc=$?
  [ "$rc" = 1 ] || fail "$what: exit code $rc"
  [ "$(wc -l < "$log/err")" = 1 ] || fail "$what: not one line on stderr"
  grep -q "^hsctool [a-z]*: " "$log/err" || fail "$what: the line does not say which command"
  after=$(ls -A "$folder" 2>/dev/null || true)
  [ "$before" = "$after" ] || fail "$what: left files behind: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
}

mkdir "$work/out.d"
expect_failure "render into a missing folder" "$work" \
  "$hsctool" render "$module" -o "$work/missing/song.wav" --seconds 1
[ ! -e "$work/missing" ] || fail "the missing folder was made"
expect_failure "vgm into a missing folder" "$work" \
  "$hsctool" vgm "$module" -o "$work/missing/song.vgm"

ln -s /dev/full "$work/out.d/full.wav"
ln -s /dev/full "$work/out.d/full.flac"
expect_failure "render to /dev/full as WAV" "$work/out.d" "$hsctool" render "$module" -o "$work/out.d/full.wav" --seconds 2
expect_failure "render to /dev/full as FLAC" "$work/out.d" "$hsctool" render "$module" -o "$work/out.d/full.flac" --seconds 2
expect_failure "vgm to /dev/full" "$work/out.d" "$hsctool" vgm "$module" -o /dev/full
grep -q "/dev/full" "$log/err" || fail "vgm: the line does not name /dev/full"

# A disk that fills: at most 1 KiB per file, and SIGXFSZ ignored so that the
# write fails instead of killing the tool.
limited() { (trap '' XFSZ; ulimit -f 1; exec "$@"); }
expect_failure "render to a full disk" "$work/out.d" limited "$hsctool" render "$module" -o "$work/out.d/song.wav" --seconds 2
expect_failure "render FLAC to a full disk" "$work/out.d" limited "$hsctool" render "$module" -o "$work/out.d/song.flac" --seconds 2
expect_failure "vgm to a full disk" "$work/out.d" limited "$hsctool" vgm "$module" -o "$work/out.d/song.vgm" --loops 20

# An existing file is kept as it was when the new one cannot be written.
echo "old content" > "$work/out.d/keep.wav"
expect_failure "render over a file on a full disk" "$work/out.d" limited "$hsctool" render "$module" -o "$work/out.d/keep.wav" --seconds 2
[ "$(cat "$work/out.d/keep.wav")" = "old content" ] || fail "the old file was damaged"

expect_failure "info to a full standard output" "$work" sh -c '"$0" info "$1" > /dev/full' "$hsctool" "$module"
expect_failure "info --json to a full standard output" "$work" sh -c '"$0" info "$1" --json > /dev/full' "$hsctool" "$module"
echo "ok"
