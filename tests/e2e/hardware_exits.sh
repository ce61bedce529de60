#!/usr/bin/env bash
# The music on a real chip, with a board on a pseudo-terminal (hw_board
# decodes what reaches it): every way out of hsctool play --device and of
# hscplay with HSC_OPL (q, Esc, the end of the list, every ending signal)
# leaves the chip silenced and reset, the last writes the board sees being
# the silence and the reset, and the terminal as it was. A board unplugged
# mid-song gives one line, and the music goes on through the emulation. A
# bad device string, a missing device or one without permission: one line,
# exit 1, the terminal untouched.
source "$(dirname "$0")/common.bash" "$1"
HSCTOOL=$BUILD/hsctool
BOARD=$BUILD/hw_board
[ -x "$BOARD" ] || fail "no $BOARD"
ulimit -c 0

signals=(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM STKFLT XCPU XFSZ VTALRM PROF IO PWR SYS
         RTMIN RTMIN+1 RTMAX-1 RTMAX)

# What the board sees last: the silence (every operator at full attenuation
# and release rate 15, every key off), then the clear of an OPL3 board.
ops=(0 1 2 3 4 5 8 9 10 11 12 13 16 17 18 19 20 21)
reset_tail() {
  local op c base
  for op in "${ops[@]}"; do printf '0 %02X 3F\n0 %02X 0F\n' $((0x40 + op)) $((0x80 + op)); done
  for c in {0..8}; do printf '0 %02X 00\n' $((0xB0 + c)); done
  printf '0 BD 00\n1 05 00\n1 04 00\n0 01 00\n0 08 00\n0 BD 00\n'
  for base in 0x20 0x60 0x80 0xE0 0x40; do
    for op in "${ops[@]}"; do printf '0 %02X 00\n' $((base + op)); done
  done
  for base in 0xA0 0xB0 0xC0; do
    for c in {0..8}; do printf '0 %02X 00\n' $((base + c)); done
  done
}
reset_tail > "$WORK/reset.expected"
reset_lines=$(wc -l < "$WORK/reset.expected")

BOARD_PID=""
start_board() {  # [UNPLUG_AFTER]
  stop_board
  : > "$WORK/board.log"
  "$BOARD" nukeykt "$WORK/port" "$WORK/board.log" "$@" &
  BOARD_PID=$!
  for _ in $(seq 100); do [ -L "$WORK/port" ] && return 0; sleep 0.02; done
  fail "the board did not start"
}
stop_board() {
  [ -n "$BOARD_PID" ] && { kill "$BOARD_PID" 2>/dev/null; wait "$BOARD_PID" 2>/dev/null || true; }
  BOARD_PID=""
}
trap 'stop_board; cleanup' EXIT

# The board's log ends with the silence and the reset (it may take a moment).
expect_reset() {
  local what=$1 i
  for ((i = 0; i < 100; i++)); do
    tail -n "$reset_lines" "$WORK/board.log" | cmp -s - "$WORK/reset.expected" && return 0
    sleep 0.02
  done
  echo "--- board log, last lines:" >&2
  tail -n 5 "$WORK/board.log" >&2
  fail "$what: the board did not see the silence and the reset last"
}
expect_terminal() {
  diff "$WORK/stty.before" "$WORK/stty.after" > /dev/null || fail "$1: terminal settings changed"
}

start_play() {  # ARGS...
  HSCPLAY=$HSCTOOL PANE_COLUMNS=120 PANE_LINES=8 start_player play --device "${BOTH:-}nukeykt:$WORK/port" "$@"
}
start_hscplay() {
  PLAYER_ENV="HSC_OPL=nukeykt:$WORK/port" HSCPLAY=$BUILD/hscplay start_player alpha.hsc
  wait_for "iNSTRuMeNT # 8"
}

# q, Esc, and the end of the list.
for way in q Escape end; do
  start_board
  if [ "$way" = end ]; then
    start_play alpha.hsc --loops 1 --fade 0 --start 13
  else
    start_play alpha.hsc
    wait_for "[1/1] alpha.hsc  0:01"
    keys "$way"
  fi
  wait_exit 20
  [ "$RC" = 0 ] || fail "play, $way: exit status $RC"
  wait_for "player ended"
  expect_terminal "play, $way"
  expect_reset "play, $way"
  grep -q '^0 B' "$WORK/board.log" || fail "play, $way: the song's writes never reached the board"
done
start_board
rm -f "$WORK/audio.raw"
start_hscplay
sleep 0.5
# The emulation plays along unheard: nothing goes to the sound card.
[ -e "$WORK/audio.raw" ] && fail "hscplay: the sound card plays too, without both:"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "hscplay, Esc: exit status $RC"
wait_for "player ended"
expect_terminal "hscplay, Esc"
expect_reset "hscplay, Esc"

# Every ending signal.
for program in play hscplay; do
  for signal in "${signals[@]}"; do
    start_board
    if [ "$program" = play ]; then
      start_play alpha.hsc
      wait_for "[1/1] alpha.hsc  0:0"
    else
      start_hscplay
    fi
    sleep 0.2
    kill -s "$signal" "$PID"
    wait_exit
    expected=$((128 + $(kill -l "$signal")))
    [ "$RC" = "$expected" ] || fail "$program, SIG$signal: exit status $RC, not $expected"
    wait_for "player ended"
    expect_terminal "$program, SIG$signal"
    expect_reset "$program, SIG$signal"
  done
done

# A VGM file plays on the chip too; while paused every channel's key is
# off, and on again when the music goes on.
start_board
"$HSCTOOL" vgm "$WORK/mods/alpha.hsc" -o "$WORK/mods/alpha.vgm"
start_play alpha.vgm
wait_for "[1/1] alpha.vgm  0:01"
keys Space
wait_for "[paused]"
sleep 0.3
paused_at=$(wc -l < "$WORK/board.log")
for c in 0 1 2 3 4 5 6 7 8; do
  last=$(grep "^0 B$c " "$WORK/board.log" | tail -1 | cut -d' ' -f3)
  [ -n "$last" ] || fail "play, VGM: channel $c was never written"
  (( (16#$last & 0x20) == 0 )) || fail "play, VGM, paused: channel $c is still keyed ($last)"
done
keys Space
sleep 1
tail -n "+$paused_at" "$WORK/board.log" | grep -qE '^0 B[0-8] [2367ABEF]' || fail "play, VGM: no key on after the pause"
keys q
wait_exit
expect_reset "play, VGM"

# both: the chip and the sound card (SDL's disk driver, writing audio.raw).
start_board
BOTH=both: start_play alpha.hsc
wait_for "[1/1] alpha.hsc  0:02"
[ -s "$WORK/audio.raw" ] || fail "play, both: nothing went to the sound card"
grep -q '^0 B' "$WORK/board.log" || fail "play, both: nothing went to the chip"
keys q
wait_exit
[ "$RC" = 0 ] || fail "play, both: exit status $RC"
expect_reset "play, both"

# Unplugged mid-song: one line, and the music goes on through the
# emulation (the sound card: SDL's disk driver, writing audio.raw).
start_board 300
rm -f "$WORK/audio.raw"
start_play alpha.hsc
for _ in $(seq 250); do grep -q unplugged "$WORK/board.log" && break; sleep 0.02; done
grep -q unplugged "$WORK/board.log" || fail "play: the board was not unplugged"
for _ in $(seq 250); do [ -s "$WORK/audio.raw" ] && break; sleep 0.02; done
size=$(stat -c %s "$WORK/audio.raw" 2>/dev/null || echo 0)
[ "$size" -gt 0 ] || fail "play, unplugged: the sound card did not take the music on"
wait_for "[1/1] alpha.hsc  0:03"
[ "$(stat -c %s "$WORK/audio.raw")" -gt "$size" ] || fail "play, unplugged: the music stopped"
keys q
wait_exit
[ "$RC" = 0 ] || fail "play, unplugged: exit status $RC"
n=$(grep -c "the device is gone" "$WORK/stderr" || true)
[ "$n" = 1 ] || fail "play, unplugged: $n lines about the device, not one"
grep -qx "hsctool play: nukeykt:$WORK/port: the device is gone (Input/output error); the music goes on through the emulation" \
  "$WORK/stderr" || fail "play, unplugged: $(cat "$WORK/stderr")"

start_board 300
rm -f "$WORK/audio.raw"
PLAYER_ENV="HSC_OPL=nukeykt:$WORK/port" HSCPLAY=$BUILD/hscplay start_player alpha.hsc
wait_for "the device is" 10
for _ in $(seq 250); do [ -s "$WORK/audio.raw" ] && break; sleep 0.02; done
[ -s "$WORK/audio.raw" ] || fail "hscplay, unplugged: the sound card did not take the music on"
line 26 | grep -qF "hscplay: nukeykt:" || fail "hscplay, unplugged: the notice is not on line 26"
wait_line_changes 9 "hscplay, unplugged: the channel display stands still"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "hscplay, unplugged: exit status $RC"
stop_board

# hwtest: the tone and the drum reach the board, then the reset.
start_board
"$HSCTOOL" hwtest "nukeykt:$WORK/port" > "$WORK/out" 2> "$WORK/err" || fail "hwtest: $(cat "$WORK/err")"
grep -q '^0 A0 44$' "$WORK/board.log" || fail "hwtest: the tone's pitch never reached the board"
grep -q '^0 BD 30$' "$WORK/board.log" || fail "hwtest: the drum never reached the board"
expect_reset "hwtest"
grep -q "writes, late by" "$WORK/out" || fail "hwtest: $(cat "$WORK/out")"
stop_board

# Mistakes: one line, exit 1, and the terminal untouched (no alternate
# screen entered, no mode changed).
mistake() {  # EXPECTED_LINE COMMAND...
  local expected=$1
  shift
  rm -f "$WORK/out" "$WORK/err"
  "$@" > "$WORK/out" 2> "$WORK/err" < /dev/null && fail "$*: exit status 0"
  [ "$(wc -l < "$WORK/err")" = 1 ] || fail "$*: $(cat "$WORK/err")"
  grep -qF -- "$expected" "$WORK/err" || fail "$*: said '$(cat "$WORK/err")', not '$expected'"
  [ -s "$WORK/out" ] && fail "$*: wrote to standard output: $(cat -v "$WORK/out")"
  return 0
}
touch "$WORK/locked"
chmod 600 "$WORK/locked"
chmod 755 "$WORK"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all)
mods=$WORK/mods/alpha.hsc
mistake "unknown device 'bogus:x'" "$HSCTOOL" play --device bogus:x "$mods"
mistake "hsctool play: opl2board:/nonexistent/tty: cannot open '/nonexistent/tty': No such file or directory" \
  "$HSCTOOL" play --device opl2board:/nonexistent/tty "$mods"
mistake "hsctool play: nukeykt:$WORK/mods/alpha.hsc: '$WORK/mods/alpha.hsc' is not a serial port" \
  "$HSCTOOL" play --device "nukeykt:$WORK/mods/alpha.hsc" "$mods"
mistake "Permission denied (see 'hsctool devices'" "${as_nobody[@]}" "$HSCTOOL" play --device "nukeykt:$WORK/locked" "$mods"
mistake "port I/O needs root or CAP_SYS_RAWIO" "${as_nobody[@]}" "$HSCTOOL" play --device ioport:388 "$mods"
mistake "hscplay: HSC_OPL: unknown device 'nowhere'" env HSC_OPL=nowhere "$BUILD/hscplay"
mistake "hscplay: HSC_OPL: opl3lpt:/nonexistent: cannot open" env HSC_OPL=opl3lpt:/nonexistent "$BUILD/hscplay"
mistake "hsctool hwtest: device 'ioport:': no port named" "$HSCTOOL" hwtest ioport:

# In a terminal: hscplay with a bad HSC_OPL leaves it as it was, and says so.
PLAYER_ENV="HSC_OPL=retrowave:/nonexistent" HSCPLAY=$BUILD/hscplay start_player
wait_exit
[ "$RC" = 1 ] || fail "hscplay, bad HSC_OPL in a terminal: exit status $RC"
expect_terminal "hscplay, bad HSC_OPL"
[ "$(cat "$WORK/stderr")" = "hscplay: HSC_OPL: retrowave:/nonexistent: cannot open '/nonexistent': No such file or directory" ] ||
  fail "hscplay, bad HSC_OPL: $(cat "$WORK/stderr")"
echo "ok"
