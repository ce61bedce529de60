#!/usr/bin/env bash
# A terminal smaller than 80x25 shows what fits and keeps working; growing it
# brings the whole screen.
source "$(dirname "$0")/common.bash" "$1"

PANE_COLUMNS=50 PANE_LINES=12 start_player alpha
wait_for "SoNG : ALPHA.HSC"
keys Down
sleep 0.3
[ -s "$WORK/rc" ] && fail "the player ended in a small terminal"
tm resize-window -t play -x 80 -y 26
wait_for "[D] DRoP 2 DoS"
wait_for "MoDE : MS-DoS"
[[ "$(line 19)" == "     beta.hsc"* ]] || fail "beta.hsc not on line 19"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
# The first line holds the window size, which the resize changed.
diff <(sed 1d "$WORK/stty.before") <(sed 1d "$WORK/stty.after") || fail "terminal settings changed"
echo "ok"
