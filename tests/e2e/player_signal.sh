#!/usr/bin/env bash
# SIGTERM while a module plays ends the player and restores the terminal.
source "$(dirname "$0")/common.bash" "$1"

start_player alpha.hsc
wait_for "SoNG : ALPHA.HSC"
wait_for "iNSTRuMeNT # 8"
kill -TERM "$PID"
wait_exit
[ "$RC" != 0 ] || fail "a player ended by SIGTERM reports success"
wait_for "player ended"
screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen is still up"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
echo "ok"
