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
#   start_job_player COLUMNS LINES TEXT [ARGS...]
#                                # as a job of an interactive shell; sets $PID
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

# Until FILE exists and is not empty (at most two seconds).
wait_file() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.02
  done
  fail "no $1"
}

# The player as a job of an interactive shell (a process group whose parent
# is in the same session, so SIGTSTP stops it and fg takes it back): the
# pane, COLUMNS x LINES, runs bash, which records the terminal settings in
# stty.before and stty.after around the player (ARGS...). Waits for TEXT on
# the screen and sets $PID.
start_job_player() {
  local columns=$1 lines=$2 text=$3 args="" a
  shift 3
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  tm has-session -t keep 2>/dev/null || tm new-session -d -s keep "exec sleep 600"
  tm kill-session -t play 2>/dev/null || true
  rm -f "$WORK/stty.before" "$WORK/stty.after"
  tm new-session -d -s play -x "$columns" -y "$lines" "env -i PATH=$PATH TERM=tmux-256color HOME=$WORK HISTFILE=/dev/null PS1='JOBSHELL\$ ' bash --norc --noprofile -i"
  wait_for 'JOBSHELL$'
  keys "cd $(printf '%q' "$WORK/mods"); stty -a > ../stty.before; SDL_AUDIODRIVER=dummy $(printf '%q' "$HSCPLAY")$args 2>../stderr; stty -a > ../stty.after" Enter
  wait_for "$text"
  # The pane's shell leads a session of its own; other tests run players too.
  PID=$(pgrep -s "$(tm display-message -p -t play '#{pane_pid}')" -f "^$HSCPLAY$args" | head -n 1)
  [ -n "$PID" ] || fail "no player under the job shell"
}

# While the job is stopped, the shell has the terminal settings it had
# before the player (the first line, with the speed, aside).
expect_shell_settings() {
  rm -f "$WORK/stty.stopped"
  keys "stty -a > ../stty.stopped" Enter
  wait_file "$WORK/stty.stopped"
  diff <(sed 1d "$WORK/stty.before") <(sed 1d "$WORK/stty.stopped") || fail "the shell got the terminal in the player's modes"
}
