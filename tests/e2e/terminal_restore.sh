#!/usr/bin/env bash
# Every way the player can be ended from outside gives the terminal back:
# SIGHUP, SIGINT, SIGTERM and, best effort, a crash (SIGSEGV, SIGABRT). The
# player runs in the foreground of the pane here (a background job of a
# script would start with SIGINT ignored), and each end must leave the
# terminal settings as they were, the player screen gone from the normal
# screen, and the status of death by that signal.
source "$(dirname "$0")/common.bash" "$1"

cat > "$WORK/fg.sh" <<RUN
cd $(printf '%q' "$WORK/mods")
stty -a > $(printf '%q' "$WORK/stty.before")
SDL_AUDIODRIVER=dummy $(printf '%q' "$HSCPLAY") alpha 2> $(printf '%q' "$WORK/stderr")
echo \$? > $(printf '%q' "$WORK/rc")
stty -a > $(printf '%q' "$WORK/stty.after")
echo "player ended"
exec sleep 600
RUN

# A session that outlives the others keeps the tmux server up between runs.
tm new-session -d -s keep "exec sleep 600"
for signal in HUP INT TERM SEGV ABRT; do
  rm -f "$WORK/rc" "$WORK/stty.after"
  tm kill-session -t play 2>/dev/null || true
  tm new-session -d -s play -x 80 -y 26 "bash $(printf '%q' "$WORK/fg.sh")"
  wait_for "SoNG : ALPHA.HSC"
  shell_pid=$(tm display-message -p -t play "#{pane_pid}")
  player_pid=$(pgrep -P "$shell_pid" | head -1)
  [ -n "$player_pid" ] || fail "no player process under the pane's shell"
  kill -"$signal" "$player_pid"
  expect_signal_end "$signal"
done
echo "ok"
