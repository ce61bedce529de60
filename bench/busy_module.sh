#!/usr/bin/env bash
# Writes the busy module's notation on standard output: four patterns of
# 64 rows x 9 channels, speed 1, every channel starting a note on every row
# with a slide or a level on every cell, a different fine tune on each
# channel. The player benchmarks and the soak play it (hsctool compose turns
# it into a module). Usage: bench/busy_module.sh > busy.txt
set -euo pipefail
notes=(C D E F G A B)
for i in $(seq 0 8); do
  echo "instrument $i"
  echo "  modulator multiple=$((i % 4 + 1)) level=$((10 + i)) attack=15 decay=4 sustain=5 release=6 hold=1 vibrato=1"
  echo "  carrier   multiple=1 level=$i attack=15 decay=3 sustain=4 release=5 hold=1 tremolo=1"
  echo "  feedback=$((i % 8)) connection=$([ $((i % 3)) = 0 ] && echo add || echo fm) finetune=$((i + 1))"
done
echo "order 0 1 2 3 >0"
for p in 0 1 2 3; do
  echo "pattern $p"
  for r in $(seq 0 63); do
    row=$(printf '%02d' "$r")
    for c in $(seq 0 8); do
      n=${notes[$(( (r * 3 + c * 2 + p) % 7 ))]}
      o=$(( (r + c + p) % 6 + 1 ))
      if [ "$p$r$c" = "000" ]; then e=spd1; elif [ $(( (r + c) % 4 )) = 0 ]; then e=lev$(( (r % 8) * 4 )); else e=up$(( (r + c) % 16 + 1 )); fi
      row+=" | $n-$o $e"
    done
    echo "$row"
  done
done
