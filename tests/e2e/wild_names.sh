#!/usr/bin/env bash
# File names a Linux folder can hold and a DOS one could not: control bytes
# (LF, CR, BEL, BS), UTF-8 characters with and without a code page 437 form,
# and a byte that is not UTF-8. Every byte lands on the screen as a glyph and
# never moves the output: the frame stays where it is, the grid's cells count
# characters, and each name loads by its real bytes.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/common.bash" "$1"

cd "$WORK/mods"
cp alpha.hsc $'z\n\n\n\nz.hsc'
cp alpha.hsc $'cr\rname.hsc'
cp beta.hsc $'b\ae\bl.hsc'
cp beta.hsc 'naïve-ü.hsc'
cp alpha.hsc $'bad\xe9.hsc'
cp beta.hsc 'éééééééééééé.hsc'
cp alpha.hsc '€uro.hsc'
cd - >/dev/null

frame_intact() {
  [[ "$(line 1)" == "─-───"* ]] || fail "$1: the top rule is not on line 1"
  [[ "$(line 2)" == *"K a L i X  W o R X  H S C  P L a Y e R"* ]] || fail "$1: the title is not on line 2"
  [[ "$(line 25)" == "[ENTER] PLaYS MoDULE"* ]] || fail "$1: the key help is not on line 25"
}
# The 12 characters of grid cell (column, row).
cell() { local l; l=$(line $(($2 + 17))); printf '%s' "${l:$((13 * $1 - 12)):12}"; }
expect_cell() { [ "$(cell "$1" "$2")" = "$3" ] || fail "cell $1,$2 shows '$(cell "$1" "$2")', not '$3'"; }

start_player
wait_for "[D] DRoP 2 DoS"
frame_intact "start"
# Sorted by upper-case form, then bytes: BEL (07h) before A, E9h and UTF-8
# after the letters.
expect_cell 1 1 "   alpha.hsc"
expect_cell 1 2 "   b•e◘l.hsc"
expect_cell 1 3 "    badΘ.hsc"
expect_cell 1 4 "    beta.hsc"
expect_cell 1 5 " cr♪name.hsc"
expect_cell 1 6 " naïve-ü.hsc"
expect_cell 2 1 "  z◙◙◙◙z.hsc"
expect_cell 2 2 "ééééééééééé~"
expect_cell 2 3 "    ?uro.hsc"

# Each name loads by its bytes and shows in the panel, in upper case where
# ASCII has one, without moving the labels.
keys Down Down Down Down Enter
wait_for "SoNG : CR♪NAME.HSC"
[[ "$(line 4)" == "  SoNG : CR♪NAME.HSC"*"LeNGTH : 3891 Bytes"*"MoDE : MS-DoS"* ]] || fail "panel after cr\\rname"
frame_intact "cr\\rname loaded"
wait_line_changes 16 "cr\\rname.hsc does not play"
keys Down Enter
wait_for "SoNG : NAïVE-ü.HSC"
frame_intact "naïve loaded"
wait_line_changes 16 "naïve-ü.hsc does not play"
keys Down Enter
wait_for "SoNG : Z◙◙◙◙Z.HSC"
frame_intact "z\\n\\n\\n\\nz loaded"
wait_line_changes 16 "z\\n\\n\\n\\nz.hsc does not play"
keys Up Up Up Up Enter
wait_for "SoNG : BADΘ.HSC"
keys Up Enter
wait_for "SoNG : B•E◘L.HSC"
frame_intact "b\\ae\\bl loaded"
expect_cell 1 5 " cr♪name.hsc"
keys Escape
wait_exit
[ "$RC" = 0 ] || fail "exit code $RC"
echo "ok"
