#!/usr/bin/env bash
# Every way out restores the terminal: SIGTERM, SIGHUP and SIGINT from outside
# while a module plays, and a run-time error (its report comes after the
# restore, its number is the exit code).
source "$(dirname "$0")/common.bash" "$1"

for sig in TERM HUP INT; do
  start_player alpha.hsc
  wait_for "SoNG : ALPHA.HSC"
  wait_for "iNSTRuMeNT # 8"
  kill -s "$sig" "$PID"
  wait_exit
  [ "$RC" != 0 ] || fail "a player ended by SIG$sig reports success"
  wait_for "player ended"
  screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen is still up after SIG$sig"
  diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by SIG$sig"
done

# A sysfs attribute says 4096 bytes but holds fewer: the read after a
# successful open fails, which ends the program with the run-time error 100.
# The dot in the directory part keeps .HSC from being appended.
attr=/sys/kernel/uevent_seqnum
if [ -r "$attr" ] && [ "$(stat -c %s "$attr")" -gt "$(wc -c < "$attr")" ]; then
  start_player /sys/kernel/../kernel/uevent_seqnum
  wait_exit
  [ "$RC" = 100 ] || fail "exit code $RC after a read error"
  grep -qx "Runtime error 100 at [0-9A-F]*:[0-9A-F]*\." "$WORK/stderr" || fail "no run-time error report"
  diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by the run-time error"
  wait_for "player ended"
  screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen is still up after the run-time error"
fi
echo "ok"
