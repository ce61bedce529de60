#!/usr/bin/env bash
# Folders with more modules than one view of the grid reaches at page 40
# (276): 300 modules and 10,000. The view scrolls on until its last column
# holds the last name, every module can be chosen and plays, and there the
# bar stops. A folder named like a module is not listed.
source "$(dirname "$0")/common.bash" "$1"

rm -f "$WORK"/mods/*.hsc
for i in $(seq -w 1 300); do cp "$FIXTURES/alpha.hsc" "$WORK/mods/m$i.hsc"; done
mkdir "$WORK/mods/m150a.hsc"
start_player
wait_for "[D] DRoP 2 DoS"
[[ "$(line 18)" == "     m001.hsc     m007.hsc"* ]] || fail "the first page: $(line 18)"
screen | grep -q "m150a" && fail "a folder is listed"
for _ in $(seq 50); do keys Right; done
wait_for "m300.hsc"
[[ "$(line 23)" == *"m270.hsc     m276.hsc     m282.hsc     m288.hsc     m294.hsc     m300.hsc" ]] ||
  fail "the last page's foot: $(line 23)"
for _ in $(seq 5); do keys Down; done
# At the last cell of the last page Down and Right do nothing.
keys Down Right Down
sleep 0.3
[[ "$(line 18)" == "     m265.hsc"* ]] || fail "the view moved past its last page: $(line 18)"
keys Enter
wait_for "SoNG : M300.HSC"
wait_line_changes 16 "m300.hsc does not play"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"

# 10,000: empty files but the last, which is a module; the last page is
# 1661 (columns 1662 to 1667 of the list).
rm -rf "$WORK"/mods/*
(cd "$WORK/mods" && touch m{00001..09999}.hsc && cp "$FIXTURES/beta.hsc" m10000.hsc)
start_player
wait_for "[D] DRoP 2 DoS"
[[ "$(line 18)" == "   m00001.hsc   m00007.hsc"* ]] || fail "the first page of 10,000: $(line 18)"
for _ in $(seq 17); do keys $(printf 'Right %.0s' $(seq 100)); done
wait_for "m10000.hsc" 60
[[ "$(line 21)" == *"m09994.hsc   m10000.hsc" ]] || fail "the last page of 10,000: $(line 21)"
keys Down Down Down Enter
wait_for "SoNG : M10000.HSC"
wait_for "LeNGTH : 3891 Bytes"
wait_line_changes 16 "m10000.hsc does not play"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
echo "ok"
