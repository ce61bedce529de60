#!/usr/bin/env bash
# hsctool play --save-list writes the list before the terminal is taken, so
# the atomic output's signal handlers and the line mode's never stand at the
# same time: SIGTERM while the list is being written (to a FIFO nobody reads
# yet) ends the program by the signal with the terminal untouched, and
# SIGTERM while it plays after saving restores the terminal as always.
source "$(dirname "$0")/common.bash" "$1"
HSCPLAY=$BUILD/hsctool  # start_player runs this

mkfifo "$WORK/mods/list.fifo"
PANE_COLUMNS=100 PANE_LINES=8 start_player play alpha.hsc --save-list list.fifo
sleep 0.5
[ -z "$(screen | grep -F '[1/1]')" ] || fail "it plays before the list is written"
kill -TERM "$PID"
wait_exit
[ "$RC" = 143 ] || fail "exit code $RC, not SIGTERM's"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
ls "$WORK/mods" | grep -q "^\.list" && fail "a temporary is left: $(ls -a "$WORK/mods")"

PANE_COLUMNS=100 PANE_LINES=8 start_player play alpha.hsc --save-list saved.m3u
wait_for "[1/1] alpha.hsc  0:0"
grep -qx "$WORK/mods/alpha.hsc" "$WORK/mods/saved.m3u" || fail "the list: $(cat "$WORK/mods/saved.m3u")"
kill -TERM "$PID"
wait_exit
[ "$RC" = 143 ] || fail "exit code $RC after SIGTERM while playing"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed while playing"
[ "$(ls -a "$WORK/mods" | grep -c '^\.')" = 2 ] || fail "a temporary is left: $(ls -a "$WORK/mods")"
echo ok
