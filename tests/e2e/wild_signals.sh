#!/usr/bin/env bash
# Signals beyond SIGTERM, SIGHUP and SIGINT whose default action ends the
# player (SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM): each gives the
# terminal back (modes as before, cursor on, the player's screen gone) and
# ends the player with that signal's status. SIGTSTP from outside, under a
# shell with job control: the shell gets the terminal back and the player
# stops; fg brings the player's screen back, still playing.
source "$(dirname "$0")/common.bash" "$1"

cursor_on() { [ "$(tm display-message -p -t play '#{cursor_flag}')" = 1 ]; }

for signal in QUIT PIPE USR1 USR2 ALRM; do
  start_player alpha
  wait_for "iNSTRuMeNT # 8"
  cursor_on && fail "SIG$signal: the cursor shows on the player's screen"
  kill -s "$signal" "$PID"
  expect_signal_end "$signal"
  cursor_on || fail "SIG$signal: the cursor is hidden"
done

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
