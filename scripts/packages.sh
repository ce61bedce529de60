#!/usr/bin/env bash
# Debian packages of the programs (hscplay), libhsc (libhsc1, libhsc-dev) and
# the GStreamer plugin (gstreamer1.0-hsc): installs what is missing, builds
# into build-deb/ (or the folder given) for the prefix /usr without tests or
# benchmarks, and runs cpack -G DEB (cmake/packaging.cmake). The packages
# land in its packages/ folder:  apt install ./build-deb/packages/*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-deb}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$dir" -DCMAKE_INSTALL_PREFIX=/usr -DHSC_TESTS=OFF -DHSC_BENCH=OFF
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB -B "$dir/packages" > "$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$dir"/packages/*.deb
