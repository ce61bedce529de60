# Helpers for the whole-program tests: the real hscplay in an 80x26 tmux pane
# on a tmux server of its own, a scratch folder with the fixture modules, and
# polling for screen content with a timeout instead of fixed sleeps.
#
#   source "$(dirname "$0")/common.bash" "$1"
#   start_player [ARGS...]       # in $WORK/mods; env from PLAYER_ENV, pane size
#                                # PANE_COLUMNS x PANE_LINES (80 x 26)
#   wait_for TEXT [SECONDS]      # until the pane shows TEXT
#   keys KEY...                  # tmux send-keys
#   wait_exit [SECONDS]          # until the player has ended; sets $RC
set -euo pipefail

BUILD=$(cd "${1:?build directory}" && pwd)
HSCPLAY=$BUILD/hscplay
FIXTURES=$(cd "$(dirname "${BASH_SOURCE[0]}")/fixtures" && pwd)
command -v tmux >/dev/null || { echo "tmux is needed (scripts/setup.sh installs it)" >&2; exit 1; }
[ -x "$HSCPLAY" ] || { echo "no $HSCPLAY" >&2; exit 1; }

WORK=$(mktemp -d /tmp/hscplay-e2e.XXXXXX)
SOCKET=hscplay-e2e-$$
mkdir -p "$WORK/mods"
cp "$FIXTURES"/*.hsc "$WORK/mods/"
PLAYER_ENV=${PLAYER_ENV:-}
# Where the player's standard error goes: a file, or the terminal when a
# child program (the shell) must share it.
PLAYER_STDERR=${PLAYER_STDERR:-$WORK/stderr}

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  tm capture-pane -p -t play >&2 2>/dev/null || true
  [ -s "$WORK/stderr" ] && { echo "--- stderr:" >&2; cat "$WORK/stderr" >&2; }
  exit 1
}

# The pane runs a small shell that records the terminal settings before and
# after the player, the player's exit code, and stays open afterwards. The
# player runs in the foreground (a job started with & would have SIGINT
# ignored and /dev/null as input); a child shell writes its own pid and
# becomes the player.
start_player() {
  local args=""
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  cat > "$WORK/run.sh" <<RUN
cd $(printf '%q' "$WORK/mods")
stty -a > $(printf '%q' "$WORK/stty.before")
bash -c 'echo \$\$ > $(printf '%q' "$WORK/player.pid"); exec "\$@"' player \
  env SDL_AUDIODRIVER=\${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=$(printf '%q' "$WORK/audio.raw") \
  $PLAYER_ENV $(printf '%q' "$HSCPLAY")$args 2> $(printf '%q' "$PLAYER_STDERR")
echo \$? > $(printf '%q' "$WORK/rc")
stty -a > $(printf '%q' "$WORK/stty.after")
echo "player ended"
exec sleep 600
RUN
  rm -f "$WORK/rc" "$WORK/player.pid" "$WORK/stty.before" "$WORK/stty.after"
  # A session that outlives the player's keeps the tmux server up when the
  # old one is killed (a new client racing a server on its way out fails).
  tm has-session -t keep 2>/dev/null || tm new-session -d -s keep "exec sleep 600"
  tm kill-session -t play 2>/dev/null || true
  tm new-session -d -s play -x "${PANE_COLUMNS:-80}" -y "${PANE_LINES:-26}" "bash $(printf '%q' "$WORK/run.sh")"
  PID=""
  for _ in $(seq 100); do
    [ -s "$WORK/player.pid" ] && { PID=$(cat "$WORK/player.pid"); break; }
    sleep 0.05
  done
  [ -n "$PID" ] || fail "the player did not start"
}

screen() { tm capture-pane -p -t play "$@"; }

wait_for() {
  local text=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 50; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.02
  done
  fail "the screen never showed: $text"
}

wait_gone() {
  local text=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 50; i++)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.02
  done
  fail "the screen still shows: $text"
}

keys() { tm send-keys -t play "$@"; }

wait_exit() {
  local seconds=${1:-10} i
  for ((i = 0; i < seconds * 50; i++)); do
    if [ -s "$WORK/rc" ]; then
      RC=$(cat "$WORK/rc")
      return 0
    fi
    sleep 0.02
  done
  fail "the player did not end"
}

# Line N (1-based) of the pane.
line() { screen | sed -n "${1}p"; }

# Waits up to five seconds for line N to differ from what it shows now (the
# position fields move while a song plays); fails with the message otherwise.
wait_line_changes() {
  local n=$1 message=$2 first i
  first=$(line "$n")
  for ((i = 0; i < 100; i++)); do
    sleep 0.05
    [ "$(line "$n")" != "$first" ] && return 0
  done
  fail "$message: $first"
}
