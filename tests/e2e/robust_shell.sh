#!/usr/bin/env bash
# The shell's ways of going wrong. COMSPEC and SHELL naming nothing that can
# be started (missing, relative, with arguments): D falls back to /bin/sh, and
# its exit brings the player's screen back, the music going on.
# A shell killed by a signal after it changed the terminal's modes: the
# player takes the terminal back and works on, and gives the first modes back
# at the end. SIGTERM to the player while the shell runs: the player restores
# the terminal and ends; the shell is left to the terminal's session.
source "$(dirname "$0")/common.bash" "$1"

playing_on() {
  local first
  first=$(line 16)
  for _ in $(seq 100); do
    sleep 0.05
    [ "$(line 16)" != "$first" ] && return 0
  done
  fail "the song does not move on: $first"
}

# Interpreters that cannot be started.
for env in "COMSPEC=/nonexistent/command.com SHELL=/nonexistent/sh" "COMSPEC=sh SHELL='/bin/sh -i'"; do
  PLAYER_STDERR=/dev/tty PLAYER_ENV="$env PS1=FALLBACK:" start_player alpha
  wait_for "iNSTRuMeNT # 8"
  keys d
  wait_for "DoS SHeLL"
  wait_for "FALLBACK:"
  keys 'echo "running $0"' Enter
  wait_for "running /bin/sh"
  keys exit Enter
  wait_for "[D] DRoP 2 DoS"
  wait_for "SoNG : ALPHA.HSC"
  playing_on
  keys Escape
  wait_exit
  [ "$RC" = 0 ] || fail "$env: exit code $RC after the fallback shell"
  diff "$WORK/stty.before" "$WORK/stty.after" || fail "$env: terminal settings changed by the fallback shell"
done

# A shell killed by SIGKILL after it turned echo off.
PLAYER_STDERR=/dev/tty PLAYER_ENV="COMSPEC=/bin/sh PS1=SHELLPROMPT:" start_player alpha
wait_for "iNSTRuMeNT # 8"
keys d
wait_for "SHELLPROMPT:"
keys 'stty -echo -icanon; kill -KILL $$' Enter
wait_for "[D] DRoP 2 DoS"
wait_for "SoNG : ALPHA.HSC"
playing_on
keys Down Enter
wait_for "SoNG : BETA.HSC"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC after the shell was killed"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "the killed shell's terminal modes outlived the player"

# SIGTERM to the player while the shell runs.
PLAYER_STDERR=/dev/tty PLAYER_ENV="COMSPEC=/bin/sh PS1=SHELLPROMPT:" start_player alpha
wait_for "iNSTRuMeNT # 8"
keys d
wait_for "SHELLPROMPT:"
shell_pid=$(pgrep -P "$PID" | head -n 1)
[ -n "$shell_pid" ] || fail "no shell under the player"
kill -s TERM "$PID"
wait_exit
[ "$RC" != 0 ] || fail "a player ended by SIGTERM reports success"
wait_for "player ended"
screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen came back after SIGTERM"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by SIGTERM in the shell"
kill -s KILL "$shell_pid" 2>/dev/null || true
echo "ok"
