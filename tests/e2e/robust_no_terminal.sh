#!/usr/bin/env bash
# Standard input or output not a terminal while the other one is a terminal
# (a pseudo-terminal made by script(1), which records every byte the player
# writes to it), or a terminal type that is unknown or cannot move the
# cursor: one line on stderr naming what is wrong, exit code 1, and not one
# byte more on the terminal (no alternate screen, no colours, no cursor
# moves), its settings untouched.
set -euo pipefail
hscplay=$(cd "${1:?build directory}" && pwd)/hscplay
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
command -v script >/dev/null || { echo "script (util-linux) is needed" >&2; exit 1; }
work=$(mktemp -d /tmp/hscplay-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$fixtures"/*.hsc "$work/"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

check() {
  local what=$1 command=$2 expected=$3 rc=0
  rm -f typescript stty.before stty.after drawn
  SHELL=/bin/bash script -q -e -O typescript -c \
    "set -o pipefail; stty -a > stty.before; $command; rc=\$?; stty -a > stty.after; exit \$rc" \
    < /dev/null > /dev/null 2>&1 || rc=$?
  [ "$rc" = 1 ] || fail "$what: exit code $rc"
  # The log's first and last lines are script's own.
  local written
  written=$(sed '1d;$d' typescript | tr -d '\r')
  [ "$written" = "$expected" ] || fail "$what: the terminal got more than the line: $(sed '1d;$d' typescript | cat -v)"
  diff stty.before stty.after || fail "$what: terminal settings changed"
}

line_in="hscplay: standard input is not a terminal"
line_out="hscplay: standard output is not a terminal"
check "stdin /dev/null" "'$hscplay' alpha < /dev/null" "$line_in"
check "stdin a module file" "'$hscplay' alpha < alpha.hsc" "$line_in"
check "stdin a pipe" "printf x | '$hscplay' alpha" "$line_in"
check "stdout a file" "'$hscplay' alpha > drawn" "$line_out"
[ ! -s drawn ] || fail "stdout a file: something was written to it"
check "stdout a pipe" "'$hscplay' alpha | cat > /dev/null" "$line_out"
check "TERM=dumb" "TERM=dumb '$hscplay' alpha" 'hscplay: the terminal type "dumb" cannot move the cursor'
check "an unknown TERM" "TERM=no-such-terminal '$hscplay' alpha" 'hscplay: cannot use the terminal type "no-such-terminal"'
echo "ok"
