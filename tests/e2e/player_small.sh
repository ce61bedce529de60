#!/usr/bin/env bash
# A terminal smaller than 80x25 shows one centred line with the size needed
# and the size it has, never a cut screen; the program goes on meanwhile (a
# key still acts, the song plays on), and once the terminal is large enough
# the whole screen is drawn again.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/common.bash" "$1"

# The one line the pane shows: its number and text; fails on any other.
only_line() {
  local n
  n=$(screen | grep -c -v '^ *$' || true)
  [ "$n" = 1 ] || fail "$n lines on a terminal too small, not one"
  screen | grep -n -v '^ *$'
}
expect_notice() {  # LINE TEXT COLUMNS
  local shown
  shown=$(only_line)
  [ "$shown" = "$1:$(printf '%*s' $((($3 - ${#2}) / 2)) '')$2" ] || fail "not the centred notice on line $1: $shown"
}

PANE_COLUMNS=50 PANE_LINES=12 start_player alpha
wait_for "needs 80x25, has 50x12"
expect_notice 7 "needs 80x25, has 50x12" 50
keys Down
sleep 0.3
[ -s "$WORK/rc" ] && fail "the player ended in a small terminal"
expect_notice 7 "needs 80x25, has 50x12" 50
tm resize-window -t play -x 70 -y 30
wait_for "hscplay needs a terminal of at least 80x25; this one is 70x30"
expect_notice 16 "hscplay needs a terminal of at least 80x25; this one is 70x30" 70
tm resize-window -t play -x 80 -y 24
wait_for "this one is 80x24"
tm resize-window -t play -x 80 -y 26
wait_for "[D] DRoP 2 DoS"
wait_for "MoDE : MS-DoS"
screen | grep -qF "needs" && fail "the notice stays on the full screen"
[[ "$(line 1)" == "─-───"* ]] || fail "the top rule is not on line 1"
[[ "$(line 19)" == "     beta.hsc"* ]] || fail "beta.hsc not on line 19"
bar_on_19=$(screen -e | sed -n 19p | grep -c $'\e\\[[0-9;]*44[;m]' || true)
[ "$bar_on_19" -ge 1 ] || fail "Down, pressed while the terminal was small, did not move the bar"
wait_line_changes 16 "the song does not play on"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
# The first line holds the window size, which the resize changed.
diff <(sed 1d "$WORK/stty.before") <(sed 1d "$WORK/stty.after") || fail "terminal settings changed"
echo "ok"
