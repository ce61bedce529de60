#!/usr/bin/env bash
# SIGTSTP from outside, under a shell with job control: the shell gets the
# terminal back and the player stops; fg brings the player's screen back,
# still playing. (The signals that end the player: ending_signals.sh.)
source "$(dirname "$0")/common.bash" "$1"

cursor_on() { [ "$(tm display-message -p -t play '#{cursor_flag}')" = 1 ]; }

# SIGTSTP stops the player with the terminal given back; fg takes it again.
start_job_player 80 26 "iNSTRuMeNT # 8" alpha
kill -s TSTP "$PID"
wait_for "Stopped"
[ "$(ps -o stat= -p "$PID" | cut -c1)" = T ] || fail "the player did not stop"
screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen stays up while it is stopped"
cursor_on || fail "the cursor is hidden while the player is stopped"
expect_shell_settings
keys fg Enter
wait_for "[D] DRoP 2 DoS"
wait_for "SoNG : ALPHA.HSC"
wait_line_changes 16 "the song does not go on after fg"
keys Escape
wait_for 'JOBSHELL$'
wait_file "$WORK/stty.after"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by the stop and fg"
echo "ok"
