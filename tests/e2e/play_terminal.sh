#!/usr/bin/env bash
# hsctool play on a terminal: one status line redrawn in place (nothing
# scrolls, a narrow pane cuts it), the keys (seek, pause, volume, next file,
# help, quit), a list with a file that cannot be read, a name with control
# bytes shown safely, and the terminal as it was after q, Esc and a stop (the
# signals that end it: ending_signals.sh).
# Without a terminal it prints one line per song and reads no keys.
source "$(dirname "$0")/common.bash" "$1"
HSCPLAY=$BUILD/hsctool  # start_player runs this
status_line() { screen | grep -F "[$1/" | tail -1; }
elapsed() { status_line "$1" | sed -n 's/.*  \([0-9]*:[0-9][0-9]\) \/ .*/\1/p'; }
seconds() { local t; t=$(elapsed "$1"); echo $((10#${t%%:*} * 60 + 10#${t##*:})); }
# Waits up to 3 s for the elapsed time of file 2 to pass a test (-ge 5, -lt 5).
wait_seconds() {
  for _ in $(seq 150); do [ "$(seconds 2)" "$1" "$2" ] && return; sleep 0.02; done
  fail "$3: $(status_line 2)"
}

# The status line in place: it changes, and it stays the one line there is.
PANE_COLUMNS=100 PANE_LINES=8 start_player play missing.hsc alpha.hsc beta.hsc
wait_for "[2/3] alpha.hsc  0:0"
grep -qx "hsctool play: cannot open 'missing.hsc': No such file or directory; skipped" "$WORK/stderr" \
  || fail "no line for the file that cannot be read: $(cat "$WORK/stderr")"
first=$(status_line 2)
wait_line_changes 1 "the status line does not move"
[ "$(screen | grep -c .)" = 1 ] || fail "more than the status line on the screen"
echo "$first" | grep -q "  intro  ord 00 pat 00 row [0-9][0-9]  +0 dB$\|  loop 1/2  ord" || fail "status line: $first"

# Right and Up seek forward by 5 and 60 s, Left and Down back.
keys Right
wait_seconds -ge 5 "Right did not seek 5 s"
keys Left
wait_seconds -lt 5 "Left did not seek back"

# Space pauses: the marker shows and the time stands still.
keys Space
wait_for "[paused]"
before=$(status_line 2)
sleep 1.2
[ "$(status_line 2)" = "$before" ] || fail "the status moved while paused: $before / $(status_line 2)"
keys Space
wait_gone "[paused]"
keys + +
wait_for "+2 dB"
keys -
wait_for "+1 dB"

# h shows the keys above the status line; n plays the next file.
keys h
wait_for "keys: space pause/resume"
keys n
wait_for "[3/3] beta.hsc  0:0"
keys q
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC after q"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by q"
wait_for "player ended"

# A narrow pane: the line is cut, never wrapped onto a second line.
PANE_COLUMNS=30 PANE_LINES=6 start_player play alpha.hsc
wait_for "[1/1] alpha.hsc"
sleep 0.5
[ "$(screen | grep -c .)" = 1 ] || fail "the status line wrapped in a narrow pane"
[ "$(status_line 1 | wc -m)" -le 30 ] || fail "the status line is wider than the pane"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC after Esc"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by Esc"

# A name with control bytes shows them quoted; nothing else reaches the terminal.
evil=$'evil\033[2J\033]0;x\007.hsc'
cp "$WORK/mods/alpha.hsc" "$WORK/mods/$evil"
PANE_COLUMNS=100 PANE_LINES=6 start_player play "$evil"
wait_for '[1/1] evil\x1b[2J\x1b]0;x\x07.hsc'

# SIGTSTP gives the terminal back and stops; bg leaves the terminal to the
# shell (the job stops again as soon as it would take it); fg takes it again,
# with the keys working. The player runs as a job of an interactive shell (a
# process group whose parent is in the same session, so it can stop).
start_job_player 100 8 "[1/1] alpha.hsc" play alpha.hsc
kill -s TSTP "$PID"
wait_for "Stopped"
[ "$(ps -o stat= -p "$PID" | cut -c1)" = T ] || fail "the player did not stop"
expect_shell_settings
keys bg Enter
expect_shell_settings
for _ in $(seq 250); do
  [ "$(screen -S - | grep -c 'Stopped')" -ge 2 ] && break
  sleep 0.02
done
[ "$(ps -o stat= -p "$PID" | cut -c1)" = T ] || fail "the player runs on in the background"
keys fg Enter
keys +
wait_for "+1 dB"
rm -f "$WORK/stty.after"
keys q
wait_for 'JOBSHELL$'
# (bash drops the rest of a command line whose job was stopped)
keys "stty -a > ../stty.after" Enter
wait_file "$WORK/stty.after"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed by the stop and fg"

# Without a terminal: one line per song on stdout, no keys, exit 0 at the
# end of the list (each song starts 0.3 s before the end of its one pass);
# a song that ends before the start is skipped with one line.
cd "$WORK/mods"
mkdir -p "$WORK/short"
cp alpha.hsc "$WORK/short/b.hsc"
cp alpha.hsc "$WORK/short/A.hsc"
out=$(HSC_AUDIO=null "$HSCPLAY" play --loops 1 --start 17.3 alpha.hsc nothing.hsc ../short < /dev/null 2> "$WORK/err") \
  || fail "exit code $? without a terminal"
[ "$(echo "$out" | grep -c .)" = 3 ] || fail "not one line per song: $out"
echo "$out" | head -1 | grep -qx "\[1/4\] alpha.hsc  0:17 (1 loop and fade)" || fail "song line: $out"
echo "$out" | sed -n 2p | grep -q "^\[3/4\] ../short/A.hsc" || fail "the folder's files, sorted: $out"
grep -q "cannot open 'nothing.hsc'" "$WORK/err" || fail "no line for the missing file: $(cat "$WORK/err")"
HSC_AUDIO=null "$HSCPLAY" play --start 20:00 alpha.hsc beta.hsc < /dev/null > /dev/null 2> "$WORK/err" \
  && fail "a start past every song's end succeeded"
[ "$(grep -c "before the start at 20:00; skipped$" "$WORK/err")" = 2 ] || fail "no line per song: $(cat "$WORK/err")"
HSC_AUDIO=null "$HSCPLAY" play nothing.hsc < /dev/null > /dev/null 2> "$WORK/err" && fail "a list of nothing succeeded"
[ "$(tail -1 "$WORK/err")" = "hsctool play: no file could be played" ] || fail "no closing line: $(cat "$WORK/err")"
# hscplay's output settings: a wrong volume is one line, before the terminal is touched.
HSC_VOLUME=loud "$BUILD/hscplay" < /dev/null > /dev/null 2> "$WORK/err" && fail "hscplay took HSC_VOLUME=loud"
[ "$(cat "$WORK/err")" = "hscplay: HSC_VOLUME needs a number of dB from -60 to 24" ] || fail "hscplay: $(cat "$WORK/err")"
echo "play_terminal: all checks passed"
