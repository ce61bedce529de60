#!/usr/bin/env bash
# Every signal whose default action ends a process (SIGKILL aside), sent from
# outside to hscplay while a module plays and to hsctool play while a song
# plays: each program gives the terminal back first (ICANON and ECHO on as
# the shell had them, the cursor shown again, hscplay's screen left, play's
# status line ended) and then ends with that signal's status. And a render
# killed by any of them leaves no temporary file beside its target.
source "$(dirname "$0")/common.bash" "$1"
HSCTOOL=$BUILD/hsctool
ulimit -c 0  # the core-dumping signals leave no core file

signals=(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM STKFLT XCPU XFSZ VTALRM PROF IO PWR SYS
         RTMIN RTMIN+1 RTMAX-1 RTMAX)

cursor_on() { [ "$(tm display-message -p -t play '#{cursor_flag}')" = 1 ]; }

# After the program has ended by SIGNAL: its status, the pane's terminal
# settings and the bytes it wrote last (captured from the pane in
# $WORK/pane.out since it started).
expect_restored() {
  local what=$1 signal=$2 expected tail
  wait_exit
  expected=$((128 + $(kill -l "$signal")))
  [ "$RC" = "$expected" ] || fail "$what, SIG$signal: exit status $RC, not $expected"
  wait_for "player ended"
  diff "$WORK/stty.before" "$WORK/stty.after" > /dev/null || fail "$what, SIG$signal: terminal settings changed"
  grep -qE '(^|[ ;])icanon($|[ ;])' "$WORK/stty.after" || fail "$what, SIG$signal: canonical mode is off"
  grep -qE '(^|[ ;])echo($|[ ;])' "$WORK/stty.after" || fail "$what, SIG$signal: echo is off"
  cursor_on || fail "$what, SIG$signal: the cursor is hidden"
  # The last cursor sequence the program wrote shows the cursor.
  tail=$({ grep -aoE $'\e\\[\\?25[hl]' "$WORK/pane.out" || true; } | tail -1 | cat -v)
  [ "$tail" = '^[[?25h' ] || fail "$what, SIG$signal: the last cursor sequence written is '$tail'"
}

# Starts WHAT (hscplay or play) on alpha.hsc with the pane's output captured,
# and waits until it plays.
start_captured() {
  if [ "$1" = hscplay ]; then
    HSCPLAY=$BUILD/hscplay start_player alpha.hsc
  else
    HSCPLAY=$HSCTOOL PANE_COLUMNS=100 PANE_LINES=6 start_player play alpha.hsc
  fi
  : > "$WORK/pane.out"
  tm pipe-pane -t play -o "cat >> $(printf '%q' "$WORK/pane.out")"
  if [ "$1" = hscplay ]; then
    wait_for "iNSTRuMeNT # 8"
    cursor_on && fail "hscplay: the cursor shows on the player's screen"
  else
    wait_for "[1/1] alpha.hsc  0:0"
  fi
  return 0
}

for program in hscplay play; do
  for signal in "${signals[@]}"; do
    start_captured "$program"
    kill -s "$signal" "$PID"
    expect_restored "$program" "$signal"
    if [ "$program" = hscplay ]; then
      screen | grep -qF "[D] DRoP 2 DoS" && fail "hscplay, SIG$signal: the player screen is still up"
      grep -qaF $'\e[?1049l' "$WORK/pane.out" || fail "hscplay, SIG$signal: the alternate screen was not left"
    else
      # The status line stays, ended: what the shell writes next starts a line
      # of its own (-J: a wrapped line is one; -S -: with the lines scrolled off).
      screen -J -S - | grep -F "[1/1] alpha.hsc" | grep -q " dB$" \
        || fail "play, SIG$signal: the status line was not ended: $(screen -J -S - | grep -F "[1/1] alpha.hsc")"
    fi
  done
done

# A render killed while it writes: the temporary goes, the target never
# appears, and the status is the signal's. Every signal starts at its
# default (a background job of a script would have SIGINT ignored).
cp "$FIXTURES/alpha.hsc" "$WORK/song.hsc"
for signal in "${signals[@]}"; do
  rm -rf "$WORK/out"
  mkdir "$WORK/out"
  env --default-signal "$HSCTOOL" render "$WORK/song.hsc" -o "$WORK/out/long.wav" --seconds 86400 \
    > /dev/null 2> "$WORK/stderr" &
  pid=$!
  for _ in $(seq 250); do
    [ -n "$(ls -A "$WORK/out")" ] && break
    sleep 0.02
  done
  [ -n "$(ls -A "$WORK/out")" ] || fail "render: no temporary appeared"
  kill -s "$signal" "$pid"
  rc=0
  { wait "$pid"; } 2> /dev/null || rc=$?  # (bash would report the signal)
  expected=$((128 + $(kill -l "$signal")))
  [ "$rc" = "$expected" ] || fail "render, SIG$signal: exit status $rc, not $expected"
  left=$(ls -A "$WORK/out")
  [ -z "$left" ] || fail "render, SIG$signal: left $left"
done
echo "ok"
