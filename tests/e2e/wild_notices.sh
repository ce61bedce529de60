#!/usr/bin/env bash
# Notices a user needs, drawn beyond the 80x25 screen and never over it.
# Audio off: on the terminal's last line when it has a 26th (left of the
# light indicators on line 26), and again below the credit lines at the end.
# Terminals of fewer than 8 colours: the unlit cells of the level bars (and
# the note-start mark at rest) are middle dots; colour terminals keep the
# template's squares.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/common.bash" "$1"

# Audio off, on a 26-line and a 30-line terminal.
notice="hscplay: no audio device ("
for lines in 26 30; do
  PANE_LINES=$lines PLAYER_ENV="SDL_AUDIODRIVER=no-such-driver" start_player alpha
  wait_for "iNSTRuMeNT # 8"
  wait_for "$notice"
  [[ "$(line "$lines")" == "$notice"* ]] || fail "$lines lines: the notice is not on the last line: $(line "$lines")"
  [ "$(screen | grep -c "no audio device")" = 1 ] || fail "$lines lines: the notice shows more than once"
  [[ "$(line 25)" == "[ENTER] PLaYS MoDULE"* ]] || fail "$lines lines: the key help is not on line 25"
  if [ "$lines" = 26 ]; then
    l=$(line 26)
    [ "${#l}" -le 80 ] || fail "line 26 is longer than the terminal"
    [[ "$l" == *" NUM  CAPS  SCROLL" ]] || fail "the light indicators are not right of the notice: $l"
  else
    said=$(head -n 1 "$WORK/stderr")
    [ "$(line "$lines")" = "$(sed 's/ *$//' <<< "${said:0:80}")" ] || fail "the notice is cut short of the terminal's width: $(line "$lines")"
  fi
  keys Escape
  wait_exit
  [ "$RC" = 0 ] || fail "exit code $RC"
  wait_for "player ended"
  # The normal screen: the credit lines, then the notice once more.
  after=$(screen -J | grep -A1 "^Thanks for listening" | tail -n 1)
  [[ "$after" == "$notice"*"; playing silently" ]] || fail "the notice does not follow the credit lines: $after"
  [ "$(grep -c "no audio device" "$WORK/stderr")" = 1 ] || fail "standard error has the notice more than once"
done

# On 25 lines there is no line for it: the screen is the template's alone.
PANE_LINES=25 PLAYER_ENV="HSC_AUDIO=null" start_player alpha
wait_for "iNSTRuMeNT # 8"
sleep 0.2
screen | grep -qF "audio off" && fail "the notice is drawn over the 25-line screen"
keys Escape
wait_exit
wait_for "player ended"
grep -qF "hscplay: audio off (HSC_AUDIO=null); playing silently" <(screen) || fail "no notice after the credit lines"

# Monochrome and colour terminals.
squares=$(printf '■%.0s' $(seq 28))
dots=$(printf '·%.0s' $(seq 28))
for term in vt100 xterm-mono screen; do
  PLAYER_ENV="TERM=$term" start_player
  wait_for "[D] DRoP 2 DoS"
  if [ "$term" = screen ]; then bar=$squares mark="■"; else bar=$dots mark="·"; fi
  for n in 6 10 14; do
    l=$(line "$n")
    [ "${l:44:28}" = "$bar" ] || fail "TERM=$term: the idle level bar on line $n: ${l:44:28}"
    [ "${l:2:1}" = "$mark" ] || fail "TERM=$term: the note-start mark on line $n: ${l:2:1}"
  done
  keys Enter
  wait_for "SoNG : ALPHA.HSC"
  if [ "$term" = screen ]; then
    # Colour: the bars keep the template's squares, lit or not.
    sleep 0.3
    for n in $(seq 6 14); do
      l=$(line "$n")
      [ "${l:44:28}" = "$squares" ] || fail "TERM=$term: a level bar on line $n is not all squares: ${l:44:28}"
    done
  else
    # A level reads as lit squares, then dots.
    lit=""
    for _ in $(seq 100); do
      for n in 6 7 8 9 10; do
        l=$(line "$n")
        [[ "${l:44:28}" =~ ^(■■)+(··)+$ ]] && lit=${l:44:28}
      done
      [ -n "$lit" ] && break
      sleep 0.05
    done
    [ -n "$lit" ] || fail "TERM=$term: no level bar of lit squares and unlit dots"
  fi
  keys Escape
  wait_exit
  [ "$RC" = 0 ] || fail "TERM=$term: exit code $RC"
done
echo "ok"
