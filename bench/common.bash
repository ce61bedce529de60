# Helpers of the benchmark scripts: wall time in milliseconds, the median of
# numbers on standard input, and tmux's own round trip (a key to a pane
# running cat until the pane shows it, the floor under every key timing).
# The caller defines tm (tmux on its own server).

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The median of ten round trips, in ms.
tmux_round_trip_ms() {
  local k t0 ms=()
  tm new-session -d -s echo -x 80 -y 25 cat
  sleep 0.3
  for k in $(seq 10); do
    t0=$(now_ms)
    tm send-keys -t echo "k$k"
    until tm capture-pane -p -t echo | grep -q "k$k"; do sleep 0.001; done
    ms+=($(( $(now_ms) - t0 )))
  done
  tm kill-session -t echo
  printf '%s\n' "${ms[@]}" | median
}
