#!/usr/bin/env bash
# The player against what a user or an attacker can put in its way: a module
# whose size is no promise (a link into /sys: a page by its size, a few
# bytes by its read), a name of 200 characters, a module deleted after the
# listing; and "/#", whose banner line stays on the normal screen above the
# credit lines.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/common.bash" "$1"

long=$(printf 'n%.0s' $(seq 196)).hsc
cp "$FIXTURES/beta.hsc" "$WORK/mods/$long"
target=""
for f in /sys/kernel/mm/transparent_hugepage/enabled /sys/devices/system/cpu/online; do
  [ -f "$f" ] && [ "$(stat -L -c %s "$f")" -gt "$(wc -c < "$f")" ] && { target=$f; break; }
done
if [ -n "$target" ]; then
  ln -s "$target" "$WORK/mods/weird.hsc"
  bytes=$(wc -c < "$target")
else
  echo "note: no file in /sys that reads short; weird.hsc is a copy of alpha"
  cp "$FIXTURES/alpha.hsc" "$WORK/mods/weird.hsc"
  bytes=$(wc -c < "$FIXTURES/alpha.hsc")
fi

box_intact() {
  [[ "$(line 4)" == "  SoNG : "*"LeNGTH : "*"MoDE : MS-DoS"* ]] || fail "$1: the panel's labels: $(line 4)"
  [[ "$(line 5)" == "┌───┬────────────────┬"*"┐" ]] || fail "$1: the box top: $(line 5)"
  [[ "$(line 6)" == "│ ■ │ iNSTRuMeNT #"*"NoTE :"*"│" ]] || fail "$1: channel 1's row: $(line 6)"
}

start_player weird.hsc /#
wait_for "[D] DRoP 2 DoS"
wait_for "SoNG : WEIRD.HSC"
[[ "$(line 4)" == "  SoNG : WEIRD.HSC"*"LeNGTH : $bytes Bytes"* ]] || fail "the panel of weird.hsc: $(line 4)"
[ -s "$WORK/rc" ] && fail "the player ended: $(cat "$WORK/stderr")"
box_intact "weird.hsc"

# The grid: alpha, beta, the long name, weird.
keys Down Down Enter
wait_for "SoNG : NNNNNNNNNNN~ "
box_intact "a name of 200 characters"
[[ "$(line 4)" == "  SoNG : NNNNNNNNNNN~    LeNGTH : 3891 Bytes"* ]] || fail "the long name's panel: $(line 4)"
wait_line_changes 16 "the long name does not play"

# beta deleted after the listing: the music stops and the panel names no song.
rm "$WORK/mods/beta.hsc"
keys Up Enter
wait_for "SoNG :                 LeNGTH :                  MoDE : MS-DoS"
sleep 0.3
first=$(line 16)
sleep 0.5
[ "$(line 16)" = "$first" ] || fail "something still plays: $(line 16)"
keys Up Enter
wait_for "SoNG : ALPHA.HSC"
wait_line_changes 16 "alpha does not play after the failed load"

keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
wait_for "player ended"
# The normal screen: the banner, then the two credit lines.
screen | grep -v '^$' | head -n 3 > "$WORK/end"
version=$("$HSCPLAY" --version | cut -d' ' -f2)
printf '%s\n' "- hscplay player $version" "hscplay $version - HSC module player" "Thanks for listening to hscplay $version." |
  diff - "$WORK/end" || fail "not the banner above the credit lines"
echo "ok"
