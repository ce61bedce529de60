#!/usr/bin/env bash
# No audio device: SDL_AUDIODRIVER names a driver that does not exist. The
# player plays on the null output (the song moves on screen), says so in one
# line, and with HSC_AUDIO_STATS=1 names the null output and its underruns
# once at the end.
source "$(dirname "$0")/common.bash" "$1"

PLAYER_ENV="SDL_AUDIODRIVER=no-such-driver HSC_AUDIO_STATS=1" start_player alpha
wait_for "SoNG : ALPHA.HSC"
wait_for "iNSTRuMeNT # 8"
wait_line_changes 16 "the song does not move on the null output"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
[ "$(grep -c "no audio device" "$WORK/stderr")" = 1 ] || fail "the missing device is not said exactly once"
grep -q "no-such-driver" "$WORK/stderr" || fail "the message does not name the driver"
[ "$(grep -c "audio: null output.*: [0-9]* underruns$" "$WORK/stderr")" = 1 ] || fail "no single statistics line"
[ "$(wc -l < "$WORK/stderr")" = 2 ] || fail "more on stderr than the two lines"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
echo "ok"
