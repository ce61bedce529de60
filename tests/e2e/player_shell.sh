#!/usr/bin/env bash
# D opens the shell with its message while the music plays on; after exit the
# screen is exactly as before, light bar included.
source "$(dirname "$0")/common.bash" "$1"

# The player finds alpha.hsc for "ALPHA": case-blind, .HSC appended.
# The shell writes its prompt to the standard error it inherits.
PLAYER_STDERR=/dev/tty PLAYER_ENV="COMSPEC=/bin/sh PS1=SHELLPROMPT:" start_player ALPHA
wait_for "SoNG : ALPHA.HSC"
wait_for "iNSTRuMeNT # 8"
keys Right
sleep 0.3
# Everything but the live channel rows and position fields.
still() { screen -e | sed -n '1,5p;15p;17,25p'; }
before=$(still)

keys d
wait_for 'KaLiX WoRX HSC PLaYER - DoS SHeLL - TYPE "EXiT" To RETuRN To THE PLaYER'
wait_for "SHELLPROMPT:"
[ -z "$(line 2)" ] || fail "line 2 under the message is not empty"
keys "echo in-the-shell-\$((6*7))" Enter
wait_for "in-the-shell-42"
size1=$(stat -c %s "$WORK/audio.raw")
sleep 0.5
size2=$(stat -c %s "$WORK/audio.raw")
[ "$size2" -gt "$size1" ] || fail "the music stopped in the shell"
keys "exit" Enter
wait_for "[D] DRoP 2 DoS"
sleep 0.3
[ "$(still)" = "$before" ] || { diff <(echo "$before") <(still) >&2; fail "the screen is not as before the shell"; }
wait_for "SoNG : ALPHA.HSC"

keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
echo "ok"
