#!/usr/bin/env bash
# Starts the player in a folder of modules without a parameter, reads the
# screen (text and colours), moves the light bar, plays a module with Enter,
# and ends with Esc: exit code 0, the credit lines, the terminal as it was,
# and the audio's underrun count on standard error (HSC_AUDIO_STATS=1).
source "$(dirname "$0")/common.bash" "$1"

PLAYER_ENV="HSC_AUDIO_STATS=1" start_player
wait_for "[D] DRoP 2 DoS"
[[ "$(line 2)" == *"K a L i X  W o R X  H S C  P L a Y e R"* ]] || fail "title line"
[[ "$(line 4)" =~ ^"  SoNG :"\ +"LeNGTH :"\ +"MoDE :"\ *$ ]] || fail "panel not blank before a load"
[[ "$(line 18)" == "    alpha.hsc"* ]] || fail "alpha.hsc in the first cell"
[[ "$(line 19)" == "     beta.hsc"* ]] || fail "beta.hsc under it"
[[ "$(line 6)" == *"iNSTRuMeNT #"*"NoTE :"* ]] || fail "channel row"

# Colours: the bar is white on blue, the other cells light grey on black.
bar_cell() { screen -e | sed -n "${1}p" | grep -c $'\e\\[[0-9;]*44[;m]' || true; }
[ "$(bar_cell 18)" -ge 1 ] || fail "no blue bar on line 18"
[ "$(bar_cell 19)" -eq 0 ] || fail "blue on line 19 before the bar moved"

# Alt combinations are no keys of the player: not Esc, not D.
keys M-d M-x
sleep 0.2
screen | grep -qF "DoS SHeLL" && fail "Alt+D opened the shell"
[ -s "$WORK/rc" ] && fail "an Alt combination ended the player"

keys Down
for _ in $(seq 100); do [ "$(bar_cell 19)" -ge 1 ] && break; sleep 0.02; done
[ "$(bar_cell 19)" -ge 1 ] || fail "the bar did not move down"
[ "$(bar_cell 18)" -eq 0 ] || fail "the old cell is still lit"

keys Enter
wait_for "SoNG : BETA.HSC"
wait_for "LeNGTH : 3891 Bytes"
wait_for "MoDE : MS-DoS"
# The instruments loaded into the nine channels show in their rows.
wait_for "iNSTRuMeNT # 8"

# The position fields and channel rows follow the music.
first=$(line 16)
changed=0
for _ in $(seq 100); do
  [ "$(line 16)" != "$first" ] && { changed=1; break; }
  sleep 0.05
done
[ $changed = 1 ] || fail "the position fields never changed: $first"
lit=0
for _ in $(seq 100); do
  # A level bar in blue (34) or a note number next to NoTE :
  if screen -e | sed -n '6,14p' | grep -q $'\e\\[[0-9;]*34m'; then lit=1; break; fi
  sleep 0.05
done
[ $lit = 1 ] || fail "no level bar ever lit"

keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
wait_for "player ended"
screen | grep -qx "hscplay [0-9.]* - HSC module player" || fail "no first credit line after the end"
screen | grep -qx "Thanks for listening to hscplay [0-9.]*\." || fail "no second credit line after the end"
screen | grep -qF "[D] DRoP 2 DoS" && fail "the player screen is still up"
diff "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings changed"
grep -q "underruns" "$WORK/stderr" || fail "HSC_AUDIO_STATS=1 printed no underrun count"

# The disk audio driver's file holds sound, not only silence.
[ -s "$WORK/audio.raw" ] || fail "no audio written"
# 16-bit samples: count those louder than -40 dB of full scale.
loud=$(od -An -v -td2 "$WORK/audio.raw" | tr -s ' ' '\n' | awk '$1 > 327 || $1 < -327 {n++} END {print n + 0}')
[ "$loud" -gt 1000 ] || fail "the audio is silent ($loud loud samples)"
echo "ok"
