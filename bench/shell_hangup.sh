#!/usr/bin/env bash
# How long the player takes to end on SIGTERM while the D shell runs: from
# the kill to the exit status, RUNS (default 5) times for each of three
# shells: an interactive bash (ends on the hang-up and passes it on to its
# jobs), /bin/sh, and a /bin/sh that ignores SIGHUP (it lasts the grace and
# is then killed). Usage: bench/shell_hangup.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-5}
source "$root/tests/e2e/common.bash" "$build"

cat > "$WORK/bash-shell" <<SHELL
#!/bin/sh
exec env HISTFILE=/dev/null PS1=SHELLPROMPT: /bin/bash --norc --noprofile -i
SHELL
cat > "$WORK/deaf-shell" <<SHELL
#!/bin/sh
trap '' HUP
exec /bin/sh -i
SHELL
chmod +x "$WORK/bash-shell" "$WORK/deaf-shell"
for shell in "$WORK/bash-shell" /bin/sh "$WORK/deaf-shell"; do
  times=()
  for _ in $(seq "$runs"); do
    PLAYER_STDERR=/dev/tty PLAYER_ENV="COMSPEC=$shell PS1=SHELLPROMPT:" start_player alpha
    wait_for "iNSTRuMeNT # 8"
    keys d
    wait_for "SHELLPROMPT:"
    start=$(date +%s%N)
    kill -TERM "$PID"
    while [ ! -s "$WORK/rc" ]; do sleep 0.002; done
    times+=($((($(date +%s%N) - start) / 1000000)))
    [ "$(cat "$WORK/rc")" = 143 ] || fail "exit status $(cat "$WORK/rc")"
  done
  echo "$(basename "$shell"): ${times[*]} ms"
done
