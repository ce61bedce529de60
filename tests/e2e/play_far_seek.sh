#!/usr/bin/env bash
# hsctool play --forever --start 23:59:59: the status line shows the seek
# on its way at once and its position moving, q ends the program in the
# middle of it, and a Left after a seek far on answers at once too.
source "$(dirname "$0")/common.bash" "$1"
HSCPLAY=$BUILD/hsctool  # start_player runs this
status_line() { screen | grep -F "[1/1]" | tail -1; }

PANE_COLUMNS=100 PANE_LINES=6 start_player play --forever --start 23:59:59 alpha.hsc
wait_for "seeking to 1439:59" 5
first=$(status_line)
wait_line_changes 1 "the seek's position does not move"
keys q
wait_exit 3
[ "$RC" = 0 ] || fail "exit code $RC after q in the middle of a seek"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by q"
echo "play_far_seek: '$first', then q ended it"

# Ten minutes on, then Left: back from the checkpoint before, at once.
PANE_COLUMNS=100 PANE_LINES=6 start_player play --forever --start 10:00 alpha.hsc
wait_for "/ forever  loop" 10
keys Left
wait_for " 9:5" 3
keys q
wait_exit 3
[ "$RC" = 0 ] || fail "exit code $RC"
