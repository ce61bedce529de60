#!/usr/bin/env bash
# The Debian packages as a user gets them: scripts/packages.sh builds them
# (into BUILD, default build-deb/), then
#   - lintian finds no error in them (its warnings are printed);
#   - apt-get, simulating, can install all four on this machine: every
#     dependency dpkg-shlibdeps wrote is a package Debian has;
#   - dpkg installs them into a scratch root (its own database; no
#     dependency is installed there, the machine's libraries serve), where
#     the installed hscplay --version answers, hsctool render writes a demo,
#     examples/hsc2wav.c built with pkg-config against the installed
#     libhsc-dev writes render's samples, as a CMake project with
#     find_package(hsc) does, the OPL2 core links by pkg-config opl2,
#     gst-inspect-1.0 loads the installed plugin from GStreamer's plugin
#     folder, and decodebin plays the demo with it as render does;
#   - dpkg removes them again and leaves no file behind.
#   run.sh [BUILD]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-deb}
fail() {
  echo "packages: $*" >&2
  exit 1
}
quiet() {
  "$@" > "$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }
}

"$repo/scripts/packages.sh" "$build" > /dev/null
mapfile -t debs < <(ls "$build"/packages/*.deb)
names=()
for deb in "${debs[@]}"; do
  names+=("$(dpkg-deb -f "$deb" Package)")
  echo "packages: $(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
done
[ "$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')" = "gstreamer1.0-hsc hscplay libhsc-dev libhsc1 " ] ||
  fail "not the four packages: ${names[*]}"

status=0
lintian --fail-on error "${debs[@]}" > "$build/lintian.txt" 2>&1 || status=$?
sed 's/^/packages: lintian: /' "$build/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"

apt-get install --simulate -q "${debs[@]}" > "$build/simulate.txt" 2>&1 ||
  { cat "$build/simulate.txt" >&2; fail "apt-get cannot install the packages on this machine"; }

work=$(mktemp -d /tmp/hsc-packages-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The maintainer scripts do nothing; run outside the scratch root, which
# holds no shell.
dpkg=(dpkg --root="$root" --force-depends --force-script-chrootless --no-triggers --log=/dev/null)
quiet "${dpkg[@]}" --install "${debs[@]}"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=$root/usr/lib/$multiarch
export LD_LIBRARY_PATH=$lib

version=$("$root/usr/bin/hscplay" --version)
[ -n "$version" ] || fail "the installed hscplay --version says nothing"
demo=$repo/demos/drive.hsc
cd "$work"
quiet "$root/usr/bin/hsctool" render "$demo" -o render.wav
quiet "$root/usr/bin/hsctool" render "$demo" -o render-44100.wav --rate 44100 --loops 2
sox render.wav -t raw render.raw
sox render-44100.wav -t raw render-44100.raw

read -ra flags <<< "$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs hsc)"
quiet cc -std=c11 -Wall -Wextra -Werror "$repo/examples/hsc2wav.c" -o hsc2wav "${flags[@]}"
quiet cmake -S "$repo/tests/hsc/consumer" -B consumer -DCMAKE_PREFIX_PATH="$root/usr" -DHSC_REPO="$repo"
quiet cmake --build consumer
for program in ./hsc2wav consumer/hsc2wav; do
  loads=$(ldd "$program")
  grep -q "libhsc.so.1 => $lib/libhsc.so.1" <<< "$loads" || fail "$program does not load the installed libhsc"
  quiet "$program" "$demo" example.wav 44100
  sox example.wav -t raw example.raw remix 1
  cmp -s example.raw render-44100.raw || fail "$program writes other samples than the installed hsctool render"
done
read -ra flags <<< "$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs opl2)"
quiet c++ -std=c++20 "$repo/tests/install/render_vector.cpp" -o render_vector "${flags[@]}"

plugins=$root$(pkg-config --variable=pluginsdir gstreamer-1.0)
[ -f "$plugins/libgsthsc.so" ] || fail "the plugin is not in GStreamer's plugin folder $plugins"
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
gst-inspect-1.0 hscdec > inspect.txt 2> inspect.err || fail "gst-inspect-1.0 hscdec: $(cat inspect.err)"
[ ! -s inspect.err ] || fail "gst-inspect-1.0 hscdec warned: $(cat inspect.err)"
grep -q "Filename  *$plugins/libgsthsc.so$" inspect.txt || fail "gst-inspect-1.0 loaded another plugin: $(cat inspect.txt)"
quiet gst-launch-1.0 -q filesrc location="$demo" ! decodebin ! audioconvert ! wavenc ! filesink location=gst.wav
sox gst.wav -t raw gst.raw
cmp -s gst.raw render.raw || fail "the installed plugin plays other samples than the installed hsctool render"

quiet "${dpkg[@]}" --purge "${names[@]}"
left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -type d)
[ -z "$left" ] || fail "removed, the packages leave: $left"
echo "packages: lintian finds no error; installed, $version, render, the example (pkg-config, find_package), the" \
     "OPL2 core and the plugin work; removed, nothing is left"
