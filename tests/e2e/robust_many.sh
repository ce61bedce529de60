#!/usr/bin/env bash
# A folder with 300 modules (more than the 288 names the list keeps): the
# view scrolls to its last page, which ends at entry 276, and no further;
# the bar keeps working at the far edges, and the last name in view plays.
source "$(dirname "$0")/common.bash" "$1"

rm -f "$WORK"/mods/*.hsc
for i in $(seq -w 1 300); do cp "$FIXTURES/alpha.hsc" "$WORK/mods/m$i.hsc"; done
start_player
wait_for "[D] DRoP 2 DoS"
[[ "$(line 18)" == "     m001.hsc     m007.hsc"* ]] || fail "the first page: $(line 18)"
for _ in $(seq 50); do keys Right; done
wait_for "m276.hsc"
[[ "$(line 23)" == *"m246.hsc     m252.hsc     m258.hsc     m264.hsc     m270.hsc     m276.hsc" ]] ||
  fail "the last page's foot: $(line 23)"
for _ in $(seq 5); do keys Down; done
# At the last cell of the last page Down and Right do nothing.
keys Down Right Down
sleep 0.3
screen | grep -qE "m2(7[7-9]|8[0-9]|9[0-9])\.hsc|m300" && fail "a name beyond entry 276 came into view"
keys Enter
wait_for "SoNG : M276.HSC"
[ -s "$WORK/rc" ] && fail "the player ended"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
echo "ok"
