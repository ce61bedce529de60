#!/usr/bin/env bash
# hsctool play's mute keys on a terminal: 1-9 toggle a channel's mute, s and
# a digit solo it (the same again: all heard), 0 hears all; the status line
# shows the mutes, the status stream tells each change with the units muted,
# and h lists the keys. --mute starts with them.
source "$(dirname "$0")/common.bash" "$1"
HSCPLAY=$BUILD/hsctool  # start_player runs this
status_line() { screen | grep -F "[1/1]" | tail -1; }
# Until the status stream's last mute event tells these units (a JSON list).
wait_told() {
  for _ in $(seq 250); do
    [ "$(grep '"event":"mute"' "$WORK/stderr" | tail -1 | sed -n 's/.*"muted":\(\[[^]]*\]\).*/\1/p')" = "$1" ] && return
    sleep 0.02
  done
  fail "no mute event telling $1: $(grep '"event":"mute"' "$WORK/stderr" | tail -1)"
}
shows() {  # TEXT: the status line ends with the mutes, then [forever]
  for _ in $(seq 250); do
    status_line | grep -qF -- "+0 dB$1  [forever]" && return
    sleep 0.02
  done
  fail "the status line does not show '$1': $(status_line)"
}

PANE_COLUMNS=120 PANE_LINES=8 start_player play alpha.hsc --forever --mute 3 --status-fd 2
wait_for "[1/1] alpha.hsc"
shows "  mute 3"
grep -q '"event":"start".*"muted":\[3\]}' "$WORK/stderr" || fail "the start does not tell the mute: $(head -1 "$WORK/stderr")"
keys 1
shows "  mute 1,3"
wait_told "[1,3]"
keys 3
shows "  mute 1"
wait_told "[1]"
keys s
shows "  mute 1  solo 1-9?"
keys 2
shows "  solo 2"
wait_told "[1,3,4,5,6,7,8,9]"
keys s 2
shows ""
wait_told "[]"
keys 5 7
shows "  mute 5,7"
keys 0
shows ""
wait_told "[]"
# s, then a key that is no digit: the solo is dropped and the key acts.
keys s +
wait_for "+1 dB  [forever]"
keys 4
wait_for "+1 dB  mute 4  [forever]"
keys h
wait_for "1-9 mute/unmute a channel  s then 1-9 solo it (again: all heard)  0 all heard"
keys q
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC after q"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
echo "play_mute: all checks passed"
