#!/usr/bin/env bash
# The shell's ways of going wrong. COMSPEC and SHELL naming nothing that can
# be started (missing, relative, with arguments): D falls back to /bin/sh, and
# its exit brings the player's screen back, the music going on.
# A shell killed by a signal after it changed the terminal's modes: the
# player takes the terminal back and works on, and gives the first modes back
# at the end.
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

# SIGTERM or SIGHUP to the player while the shell runs: the shell's process
# group is hung up (an interactive bash passes the hang-up on to its jobs),
# the player waits for it, restores the terminal and ends by the signal.
# Nothing of the player's is left in the pane's session but the pane's own
# script. /bin/sh stays in its own group and is hung up the same way.
cat > "$WORK/job-shell" <<SHELL
#!/bin/sh
exec env HISTFILE=/dev/null PS1=SHELLPROMPT: /bin/bash --norc --noprofile -i
SHELL
chmod +x "$WORK/job-shell"
# What runs in the session but the pane's script, which ends in "sleep 600".
session_left() { ps -o pid=,args= -s "$1" | grep -v "sleep 600$" || true; }
for shell in "$WORK/job-shell" /bin/sh; do
  for sig in TERM HUP; do
    PLAYER_STDERR=/dev/tty PLAYER_ENV="COMSPEC=$shell PS1=SHELLPROMPT:" start_player alpha
    sid=$(ps -o sid= -p "$PID" | tr -d ' ')
    wait_for "iNSTRuMeNT # 8"
    keys d
    wait_for "SHELLPROMPT:"
    keys 'sleep 1001 & sleep 1002' Enter
    for _ in $(seq 100); do pgrep -s "$sid" -f "^sleep 1002" >/dev/null && break; sleep 0.02; done
    pgrep -s "$sid" -f "^sleep 1001" >/dev/null || fail "$shell: no background job in the shell"
    pgrep -s "$sid" -f "^sleep 1002" >/dev/null || fail "$shell: no foreground job in the shell"
    kill -s "$sig" "$PID"
    wait_exit
    [ "$RC" = $((128 + $(kill -l "$sig"))) ] || fail "$shell: exit status $RC after SIG$sig in the shell"
    wait_for "player ended"
    screen | grep -qF "[D] DRoP 2 DoS" && fail "$shell: the player screen came back after SIG$sig"
    diff "$WORK/stty.before" "$WORK/stty.after" || fail "$shell: terminal settings changed by SIG$sig in the shell"
    for _ in $(seq 100); do [ -z "$(session_left "$sid")" ] && break; sleep 0.02; done
    left=$(session_left "$sid")
    [ -z "$left" ] || fail "$shell: left in the session after SIG$sig: $left"
  done
done
echo "ok"
