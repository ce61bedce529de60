#!/usr/bin/env bash
# hsctool play on a session bus of its own (run under dbus-run-session: no
# desktop, no sound card, HSC_AUDIO=null): every MPRIS method and property
# through gdbus, the signals seen by dbus-monitor, the notifications caught
# by a fake notification daemon, and every line of the status stream parsed,
# its positions exact in samples.
set -euo pipefail
BUILD=$(cd "${1:?build directory}" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
HSCTOOL=$BUILD/hsctool
HELPER=$BUILD/bus_helper
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "run under dbus-run-session" >&2; exit 1; }
WORK=$(mktemp -d /tmp/hsc-dbus.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in status notes signals err; do [ -s "$WORK/$f" ] && { echo "--- $f:" >&2; tail -40 "$WORK/$f" >&2; }; done
  exit 1
}
wait_until() {  # SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -lt $until ] || return 1; sleep 0.05; done
}
cp "$SOURCE/demos/drive.hsc" "$WORK/a.hsc"
cp "$SOURCE/demos/prism.hsc" "$WORK/b.hsc"
cp "$SOURCE/demos/rubber.hsc" "$WORK/c d.hsc"

NAME=org.mpris.MediaPlayer2.hsctool
P=(gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2)
get() { "${P[@]}" --method org.freedesktop.DBus.Properties.Get "$1" "$2"; }
set_prop() { "${P[@]}" --method org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player "$1" "$2" >/dev/null; }
call() { "${P[@]}" --method "org.mpris.MediaPlayer2.Player.$1" "${@:2}" >/dev/null; }
expect() {  # WHAT GOT WANTED
  [ "$2" = "$3" ] || fail "$1: got $2, wanted $3"
}
owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true; }
# The status stream's lines so far of one event, one JSON object each.
events() { grep -c "\"event\":\"$1\"" "$WORK/status" || true; }
last() { grep "\"event\":\"$1\"" "$WORK/status" | tail -1; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }

"$HELPER" notifier > "$WORK/notes" &
PIDS+=($!)
wait_until 10 grep -q ready "$WORK/notes" || fail "the fake notification daemon did not start"
# The monitor loses its own name once it monitors: from then on it sees all.
dbus-monitor --session "type='signal',path='/org/mpris/MediaPlayer2'" \
  "type='signal',interface='org.freedesktop.DBus',member='NameLost'" > "$WORK/signals" 2>/dev/null &
PIDS+=($!)
wait_until 10 grep -q "member=NameLost" "$WORK/signals" || fail "dbus-monitor did not start"

HSC_AUDIO=null "$HSCTOOL" play "$WORK/a.hsc" "$WORK/b.hsc" --forever --notify --status-fd 3 \
  3> "$WORK/status" < /dev/null > "$WORK/out" 2> "$WORK/err" &
PLAY=$!
PIDS+=($PLAY)
wait_until 10 owned $NAME || fail "the player's name is not on the bus"

# The root interface.
expect Identity "$("${P[@]}" --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 Identity)" "(<'hsctool'>,)"
for p in CanQuit:true CanRaise:false HasTrackList:false; do
  expect "${p%:*}" "$(get org.mpris.MediaPlayer2 "${p%:*}")" "(<${p#*:}>,)"
done
expect SupportedUriSchemes "$(get org.mpris.MediaPlayer2 SupportedUriSchemes)" "(<['file']>,)"
expect SupportedMimeTypes "$(get org.mpris.MediaPlayer2 SupportedMimeTypes)" "(<['audio/x-hsc']>,)"
"${P[@]}" --method org.mpris.MediaPlayer2.Raise >/dev/null || fail "Raise"

# The player's properties.
PL=org.mpris.MediaPlayer2.Player
for p in PlaybackStatus:"'Playing'" LoopStatus:"'Track'" Shuffle:false Rate:1.0 MinimumRate:1.0 MaximumRate:1.0 \
         Volume:1.0 CanGoNext:true CanGoPrevious:true CanPlay:true CanPause:true CanSeek:true CanControl:true; do
  expect "${p%%:*}" "$(get $PL "${p%%:*}")" "(<${p#*:}>,)"
done
META=$(get $PL Metadata)
expect Metadata "$META" "(<{'mpris:trackid': <objectpath '/org/hsctool/track/1'>, 'xesam:title': <'a.hsc'>, 'xesam:url': <'file://$WORK/a.hsc'>}>,)"
get $PL Position | grep -q "int64" || fail "Position"

# Pause: the position stands still, and the status stream says where.
call Pause
expect PlaybackStatus "$(get $PL PlaybackStatus)" "(<'Paused'>,)"
wait_until 5 test "$(events pause)" = 1 || fail "no pause line"
PAUSED=$(field "$(last pause)" sample)
POS=$(get $PL Position)
sleep 0.3
expect "Position while paused" "$(get $PL Position)" "$POS"

# SetPosition to 10 s and Seek on by 5 s land on exact samples.
call SetPosition /org/hsctool/track/1 10000000
wait_until 5 test "$(events seek)" = 1 || fail "no seek line after SetPosition"
TEN=$(python3 -c 'print(round(10e6 * 3579545 / 72 / 1e6))')
expect "SetPosition's sample" "$(field "$(last seek)" sample)" "$TEN"
expect "SetPosition's from" "$(field "$(last seek)" from)" "$PAUSED"
call SetPosition /org/hsctool/track/9 20000000   # not the track playing: ignored
call Seek 5000000
wait_until 5 test "$(events seek)" = 2 || fail "no seek line after Seek"
ON=$(python3 -c '
r = 3579545 / 72
us = round(int(__import__("sys").argv[1]) * 1e6 / r) + 5000000
print(round(us * r / 1e6))' "$TEN")
expect "Seek's sample" "$(field "$(last seek)" sample)" "$ON"
expect "Position after Seek" "$(get $PL Position)" "(<int64 $(python3 -c "print(round($ON * 1e6 * 72 / 3579545))")>,)"

# Volume 0.5 is -6.0 dB.
set_prop Volume "<0.5>"
wait_until 5 test "$(events volume)" = 1 || fail "no volume line"
expect "volume_db" "$(field "$(last volume)" volume_db)" "-6.0"
get $PL Volume | grep -q "<0.5" || fail "Volume reads $(get $PL Volume)"

# Muted (org.hsctool.Player): the units muted by name, set as --mute takes
# them; a name that is no unit is refused.
OWN=org.hsctool.Player
expect Muted "$(get $OWN Muted)" "(<@as []>,)"
"${P[@]}" --method org.freedesktop.DBus.Properties.Set $OWN Muted "<['2', 'BD', '4-5']>" >/dev/null
wait_until 5 test "$(events mute)" = 1 || fail "no mute line"
expect "muted" "$(field "$(last mute)" muted)" "[2, 4, 5, 'bd']"
expect Muted "$(get $OWN Muted)" "(<['2', '4', '5', 'bd']>,)"
if "${P[@]}" --method org.freedesktop.DBus.Properties.Set $OWN Muted "<['10']>" >/dev/null 2>&1; then
  fail "Muted took 10"
fi
"${P[@]}" --method org.freedesktop.DBus.Properties.Set $OWN Muted "<@as []>" >/dev/null
wait_until 5 test "$(events mute)" = 2 || fail "no mute line for none"

# LoopStatus: None fades (the length appears), Playlist repeats the list,
# Track plays the loop for ever.
set_prop LoopStatus "<'None'>"
expect LoopStatus "$(get $PL LoopStatus)" "(<'None'>,)"
get $PL Metadata | grep -q "'mpris:length': <int64 [0-9]*>" || fail "no length once the song fades"
set_prop LoopStatus "<'Playlist'>"
expect LoopStatus "$(get $PL LoopStatus)" "(<'Playlist'>,)"
set_prop LoopStatus "<'Track'>"
expect LoopStatus "$(get $PL LoopStatus)" "(<'Track'>,)"
set_prop Shuffle "<true>"
expect Shuffle "$(get $PL Shuffle)" "(<true>,)"

# PlayPause, Play, Stop (paused at the start), Play again.
call PlayPause
expect PlaybackStatus "$(get $PL PlaybackStatus)" "(<'Playing'>,)"
call PlayPause
expect PlaybackStatus "$(get $PL PlaybackStatus)" "(<'Paused'>,)"
call Play
expect PlaybackStatus "$(get $PL PlaybackStatus)" "(<'Playing'>,)"
call Stop
expect PlaybackStatus "$(get $PL PlaybackStatus)" "(<'Stopped'>,)"
expect "Position after Stop" "$(get $PL Position)" "(<int64 0>,)"
call Play
expect PlaybackStatus "$(get $PL PlaybackStatus)" "(<'Playing'>,)"

# Next and Previous change the song; OpenUri plays a file now.
call Next
wait_until 5 test "$(events start)" = 2 || fail "no start line after Next"
expect "Next's file" "$(field "$(last start)" file)" "$WORK/b.hsc"
get $PL Metadata | grep -q "'xesam:title': <'b.hsc'>" || fail "Metadata after Next: $(get $PL Metadata)"
call Previous
wait_until 5 test "$(events start)" = 3 || fail "no start line after Previous"
expect "Previous's file" "$(field "$(last start)" file)" "$WORK/a.hsc"
call OpenUri "file://$WORK/c%20d.hsc"
wait_until 5 test "$(events start)" = 4 || fail "no start line after OpenUri"
expect "OpenUri's file" "$(field "$(last start)" file)" "$WORK/c d.hsc"
if call OpenUri "http://example.invalid/x.hsc" 2>/dev/null; then fail "OpenUri took an http URI"; fi
if call OpenUri "file://$WORK/missing.hsc" 2>/dev/null; then fail "OpenUri took a missing file"; fi

# Quit ends the program, which says so last.
"${P[@]}" --method org.mpris.MediaPlayer2.Quit >/dev/null
wait $PLAY || fail "play ended with $?"
expect "the last line" "$(field "$(tail -1 "$WORK/status")" reason)" "quit"

# The signals: PropertiesChanged for each property that changed, Seeked for
# each seek.
changed() { grep -A6 "member=PropertiesChanged" "$WORK/signals" | grep -q "\"$1\""; }
for p in PlaybackStatus Metadata Volume LoopStatus Shuffle Muted; do
  wait_until 5 changed "$p" || fail "no PropertiesChanged for $p"
done
seeked() { [ "$(grep -c "member=Seeked" "$WORK/signals")" -ge 3 ]; }
wait_until 5 seeked || fail "fewer than three Seeked signals"

# One notification a song, each replacing the one before.
notes() { [ "$(grep -c '^notify hsctool 1 ' "$WORK/notes")" = 4 ]; }
wait_until 5 notes || fail "not four notifications, each replacing the one before"
grep -q "^notify hsctool 1 b.hsc|hsctool play, 2 of the list" "$WORK/notes" || fail "no notification for b.hsc"

# Every status line is a JSON object with its fields, its samples whole
# numbers, "seconds" the sample at the chip's rate.
python3 - "$WORK/status" <<'PY' || fail "the status stream"
import json, sys
rate = 3579545 / 72
for n, line in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
    e = json.loads(line)
    for key in ("event", "file", "index", "sample", "seconds", "time"):
        assert key in e, (n, key, line)
    assert isinstance(e["sample"], int) and e["sample"] >= 0, line
    assert abs(e["seconds"] - e["sample"] / rate) < 0.0006, line
PY
expect "stderr" "$(cat "$WORK/err")" "hsctool: audio off (HSC_AUDIO=null); playing silently
hsctool play: cannot open '$WORK/missing.hsc': No such file or directory; skipped"

# Without a session bus nothing is said and nothing fails; --no-mpris keeps
# the name off the bus.
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$WORK" HSC_AUDIO=null "$HSCTOOL" play "$WORK/a.hsc" --end 0.3 \
  --notify < /dev/null > "$WORK/out" 2> "$WORK/err" || fail "play without a bus failed"
expect "stderr without a bus" "$(cat "$WORK/err")" "hsctool: audio off (HSC_AUDIO=null); playing silently"
HSC_AUDIO=null "$HSCTOOL" play "$WORK/a.hsc" --forever --no-mpris < /dev/null > /dev/null 2>&1 &
PLAY=$!
PIDS+=($PLAY)
sleep 0.5
owned $NAME && fail "--no-mpris took the name"
kill $PLAY
echo ok
