#!/usr/bin/env bash
# The terminal resized to 40x10 and back while a module plays, once slowly
# and then in quick succession: the player says the terminal is too small,
# keys still act while it is, the music goes on, and the full-size screen
# comes back whole.
source "$(dirname "$0")/common.bash" "$1"

start_player alpha
wait_for "SoNG : ALPHA.HSC"
wait_for "iNSTRuMeNT # 8"

tm resize-window -t play -x 40 -y 10
wait_for "needs 80x25, has 40x10"
[ "$(screen | wc -L)" -le 40 ] || fail "lines wider than the pane"
screen | grep -qF "K a L i X" && fail "the screen drawn cut in a 40x10 pane"
keys Down
sleep 0.3
[ -s "$WORK/rc" ] && fail "the player ended in a 40x10 terminal"

tm resize-window -t play -x 80 -y 26
wait_for "[D] DRoP 2 DoS"
wait_for "SoNG : ALPHA.HSC"
[[ "$(line 19)" == "     beta.hsc"* ]] || fail "beta.hsc not on line 19"
# The bar moved to beta while the pane was small.
screen -e | sed -n 19p | grep -q $'\e\\[[0-9;]*44[;m]' || fail "the bar is not on beta.hsc"

for _ in $(seq 10); do
  tm resize-window -t play -x 40 -y 10
  sleep 0.05
  tm resize-window -t play -x 80 -y 26
  sleep 0.05
done
wait_for "[D] DRoP 2 DoS"
sleep 0.3
# Every line of the template is there again.
for n in 1 2 3 5 15 17 24 25; do
  [ -n "$(line $n)" ] || fail "line $n is blank after the resizes"
done
wait_line_changes 16 "the song stopped moving after the resizes"
keys Enter
wait_for "SoNG : BETA.HSC"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
diff <(sed 1d "$WORK/stty.before") <(sed 1d "$WORK/stty.after") || fail "terminal settings changed"
echo "ok"
