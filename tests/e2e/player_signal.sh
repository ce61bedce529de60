#!/usr/bin/env bash
# A run-time error restores the terminal: its report comes after the
# restore, its number is the exit code. (The signals that end the player:
# ending_signals.sh.)
source "$(dirname "$0")/common.bash" "$1"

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
