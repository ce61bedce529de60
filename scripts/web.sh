#!/usr/bin/env bash
# The player in the browser. Installs what is missing (Debian's emscripten,
# chromium and nodejs; xvfb and xdotool for the test that presses the
# browser's own keys in a browser with a window; playwright-core, pinned,
# from npm, which drives Debian's chromium and downloads no browser of its
# own), builds the page into build-web/, and serves it on 127.0.0.1.
#   scripts/web.sh            build and serve (PORT, default 8000)
#   scripts/web.sh --build    install and build only
#   scripts/web.sh --test     install, build, then run the browser tests (CTest label web)
# When emscripten cannot be installed here, one line says so and the exit code
# is 77 (0 with --test: the browser tests are skipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-web
mode=${1:-serve}
playwright=playwright-core@1.64.1

mkdir -p "$build"
skip() {
  echo "web: $1" >&2
  [ "$mode" = --test ] && exit 0
  exit 77
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in emscripten chromium nodejs; do
  installed "$p" || missing+=("$p")
done
# Without these the one headful test is skipped.
if [ "$(id -u)" -eq 0 ]; then
  for p in xvfb xdotool; do
    installed "$p" || missing+=("$p")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    skip "emscripten, chromium and nodejs are needed; as root: apt-get install -y ${missing[*]}"
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } > "$build/install.log" 2>&1; then
    skip "cannot install ${missing[*]} (see $build/install.log); the browser build and its tests are skipped"
  fi
fi

# Debian's emscripten finds its node modules (acorn) only here.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$root/web" -B "$build" > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" > "$build/build.log" 2>&1 || { tail -n 40 "$build/build.log" >&2; exit 1; }

if [ ! -d "$build/tools/node_modules/${playwright%@*}" ] || \
   [ "$(node -p "require('$build/tools/node_modules/${playwright%@*}/package.json').version" 2>/dev/null)" != "${playwright#*@}" ]; then
  mkdir -p "$build/tools"
  [ -f "$build/tools/package.json" ] || echo '{"private": true}' > "$build/tools/package.json"
  (cd "$build/tools" && npm install --no-audit --no-fund --silent "$playwright") > "$build/npm.log" 2>&1 \
    || { tail -n 20 "$build/npm.log" >&2; exit 1; }
fi

case $mode in
  --build) ;;
  --test)
    "$root/scripts/build.sh" "$root/build"
    ctest --test-dir "$root/build" --output-on-failure -L web
    ;;
  *) exec node "$root/web/serve.mjs" "$build/site" "${PORT:-8000}" ;;
esac
