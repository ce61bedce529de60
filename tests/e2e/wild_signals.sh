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
  wait_exit
  expected=$((128 + $(kill -l "$signal")))
  [ "$RC" = "$expected" ] || fail "SIG$signal: exit status $RC, not $expected"
  wait_for "player ended"
  screen | grep -qF "[D] DRoP 2 DoS" && fail "SIG$signal: the player screen is still up"
  diff "$WORK/stty.before" "$WORK/stty.after" || fail "SIG$signal: terminal settings changed"
  cursor_on || fail "SIG$signal: the cursor is hidden"
done

# SIGTSTP: the player runs as a job of an interactive shell (a process group
# whose parent is in the same session, so it can stop).
tm kill-session -t play 2>/dev/null || true
rm -f "$WORK/stty.before" "$WORK/stty.after"
tm new-session -d -s play -x 80 -y 26 "env -i PATH=$PATH TERM=tmux-256color HOME=$WORK HISTFILE=/dev/null PS1='JOBSHELL\$ ' bash --norc --noprofile -i"
wait_for 'JOBSHELL$'
keys "cd $(printf '%q' "$WORK/mods"); stty -a > ../stty.before; SDL_AUDIODRIVER=dummy $(printf '%q' "$HSCPLAY") alpha 2>../stderr; stty -a > ../stty.after" Enter
wait_for "iNSTRuMeNT # 8"
# The pane's shell leads a session of its own; other tests run players too.
pid=$(pgrep -s "$(tm display-message -p -t play '#{pane_pid}')" -f "^$HSCPLAY alpha" | head -n 1)
[ -n "$pid" ] || fail "no player under the job shell"
kill -s TSTP "$pid"
wait_for "Stopped"
[ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] || fail "the player did not stop"
screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen stays up while it is stopped"
cursor_on || fail "the cursor is hidden while the player is stopped"
keys "stty -a > ../stty.stopped" Enter
for _ in $(seq 100); do [ -s "$WORK/stty.stopped" ] && break; sleep 0.02; done
diff <(sed 1d "$WORK/stty.before") <(sed 1d "$WORK/stty.stopped") || fail "the shell got the terminal in the player's modes"
keys fg Enter
wait_for "[D] DRoP 2 DoS"
wait_for "SoNG : ALPHA.HSC"
wait_line_changes 16 "the song does not go on after fg"
keys Escape
wait_for 'JOBSHELL$'
for _ in $(seq 100); do [ -s "$WORK/stty.after" ] && break; sleep 0.02; done
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by the stop and fg"
echo "ok"
