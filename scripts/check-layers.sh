#!/usr/bin/env bash
# The layering the design promises, checked on the source: the player's own
# logic (engine/, player/, frontend/, support/) reaches the system only
# through platform/, so it includes no header of the system (POSIX, ncurses,
# SDL: any header that is not the C or C++ standard library's); and the
# engine knows nothing of the player unit or the front end above it.
# Prints each break as FILE:LINE and what it includes; exits 1 if any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The C standard library's headers; C++'s have no ".h" and no folder.
c_headers='assert|complex|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|signal|stdalign|stdarg|stdatomic|stdbool|stddef|stdint|stdio|stdlib|stdnoreturn|string|tgmath|threads|time|uchar|wchar|wctype'
broken=0
report() {
  echo "$1" >&2
  broken=1
}

while IFS= read -r hit; do
  header=${hit#*<}
  header=${header%%>*}
  if [[ $header == */* || ( $header == *.h && ! $header =~ ^($c_headers)\.h$ ) ]]; then
    report "${hit%%:#*}: includes <$header>, a system header; the logic above platform/ reaches the system through platform/"
  fi
done < <(grep -rnE '^\s*#\s*include\s*<' engine player frontend support --include='*.cpp' --include='*.h' || true)

while IFS= read -r hit; do
  report "${hit%%:#*}: the engine includes ${hit#*#include }, a layer above it"
done < <(grep -rnE '^\s*#\s*include\s*"(player|frontend)/' engine --include='*.cpp' --include='*.h' || true)

if [ "$broken" -ne 0 ]; then
  echo "check-layers: the layering is broken (see above)" >&2
  exit 1
fi
echo "check-layers: engine/, player/, frontend/ and support/ include no system header; engine/ includes nothing above it"
