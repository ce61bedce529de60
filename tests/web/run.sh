#!/usr/bin/env bash
# Runs one browser test (tests/web/NAME.mjs) against build-web/, or, given
# --build, makes build-web/ with scripts/web.sh. Exit code 77 (CTest: skipped)
# with one line when the browser build is not to be had here.
#   run.sh --build | TEST.mjs NATIVE_BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
web=$root/build-web
if [ "$1" = --build ]; then
  exec "$root/scripts/web.sh" --build
fi
if [ ! -f "$web/site/hscplay-worklet.js" ] || [ ! -d "$web/tools/node_modules/playwright-core" ]; then
  echo "web: skipped: no browser build in $web (scripts/web.sh --build makes it; it needs emscripten)"
  exit 77
fi
exec node "$1" "$web" "$2"
