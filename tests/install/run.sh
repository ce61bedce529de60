#!/usr/bin/env bash
# The OPL2 core as other projects take it, one case a run, in WORK/CASE:
#   install      configures the core's folder alone (a C++ compiler is all it
#                looks for), builds it and installs it into WORK/prefix: the
#                public header, the library, the CMake package, opl2.pc
#   find_package a program built against WORK/prefix with find_package(opl2)
#   pkg_config   the same program built with pkg-config --cflags --libs opl2
#   add_core     a project that adds the core's folder (add_subdirectory)
#   add_project  a project that adds the whole repository
#   no_tests     the whole project configured with HSC_TESTS=OFF looks for no
#                GTest
#   no_sources   hsc_library refuses a library with no sources or a missing one
# Every program is rendered on a register schedule of the chip's recordings
# and must give the recording exactly, both channels.
#   run.sh CASE WORK
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
work=$2
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
vector=$repo/tests/data/opl2-vectors/rhythm

fail() {
  echo "$case: $*" >&2
  exit 1
}
# Runs a command quietly; shows its output if it fails.
quiet() {
  "$@" > "$dir/log" 2>&1 || { cat "$dir/log" >&2; fail "failed: $*"; }
}
renders_vector() {
  local samples
  samples=$(sed -n 's/^# nsamples //p' "$vector.sched")
  sox "$vector.flac" -t raw -e signed-integer -b 32 -L chip.raw
  "$1" < "$vector.sched" > ours.raw
  [ "$(stat -c %s ours.raw)" -eq $((samples * 8)) ] || fail "$1 wrote $(stat -c %s ours.raw) bytes, not $((samples * 8))"
  cmp chip.raw ours.raw || fail "$1 does not render $(basename "$vector") as the chip does"
  echo "$case: $1 renders $(basename "$vector") as the chip does ($samples samples, both channels)"
}
# A cache entry that a search for anything but the C++ compiler leaves.
looked_for() {
  grep -E "^($1)[:=]" "$2" || true
}
consumer() {
  quiet cmake -S "$repo/tests/install/consumer" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHSC_REPO="$repo" "$@"
  quiet cmake --build build -j 8 --target render_vector
  renders_vector build/render_vector
}

case $case in
  install)
    quiet cmake -S "$repo/opl2" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    found=$(looked_for 'CMAKE_C_COMPILER|PKG_CONFIG_EXECUTABLE|GTest_DIR|benchmark_DIR|SDL2_[A-Z_]*' build/CMakeCache.txt)
    [ -z "$found" ] || fail "the core alone looked for more than a C++ compiler: $found"
    quiet cmake --build build -j 8
    rm -rf "$work/prefix"
    quiet cmake --install build --prefix "$work/prefix"
    [ -d "$work/prefix" ] || fail "cmake --install installed nothing"
    installed=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
    expected='./include/opl2/opl2.h ./lib/cmake/opl2/opl2-config-version.cmake ./lib/cmake/opl2/opl2-config.cmake '
    expected+='./lib/cmake/opl2/opl2-targets-relwithdebinfo.cmake ./lib/cmake/opl2/opl2-targets.cmake ./lib/libopl2.a '
    expected+='./lib/pkgconfig/opl2.pc '
    [ "$installed" = "$expected" ] || fail "installed: $installed; expected: $expected"
    echo "$case: the core alone looked for a C++ compiler only and installed $installed"
    ;;
  find_package)
    consumer -DOPL2_FROM=package -DCMAKE_PREFIX_PATH="$work/prefix"
    ;;
  pkg_config)
    read -ra flags <<< "$(PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig pkg-config --cflags --libs opl2)"
    quiet c++ -std=c++20 -O2 "$repo/tests/install/render_vector.cpp" -o render_vector "${flags[@]}"
    renders_vector ./render_vector
    ;;
  add_core)
    consumer -DOPL2_FROM=core
    found=$(looked_for 'PKG_CONFIG_EXECUTABLE|GTest_DIR|benchmark_DIR|SDL2_[A-Z_]*' build/CMakeCache.txt)
    [ -z "$found" ] || fail "adding the core looked for more than a C++ compiler: $found"
    ;;
  add_project)
    consumer -DOPL2_FROM=project
    ;;
  no_tests)
    quiet cmake -S "$repo" -B build -DHSC_TESTS=OFF
    found=$(looked_for 'GTest_DIR|GTEST_[A-Z_]*' build/CMakeCache.txt)
    [ -z "$found" ] || fail "configured without tests, it looked for GTest: $found"
    echo "$case: configured without tests and without looking for GTest"
    ;;
  no_sources)
    # LIBRARY CALL | the configure error it must give (none: it configures)
    mkdir -p project/empty
    touch project/empty/one.cpp
    while IFS='|' read -r call error; do
      rm -rf project/build
      cat > project/CMakeLists.txt <<EOF
cmake_minimum_required(VERSION 3.20)
project(one LANGUAGES CXX)
set(HSC_ROOT \${CMAKE_CURRENT_SOURCE_DIR})
include($repo/cmake/hsc-library.cmake)
$call
EOF
      if [ -z "$error" ]; then
        quiet cmake -S project -B project/build
        echo "$case: $call: configures"
        continue
      fi
      if cmake -S project -B project/build > log 2>&1; then
        fail "$call configured; it must fail with: $error"
      fi
      grep -qF "$error" log || { cat log >&2; fail "$call: not the error '$error'"; }
      echo "$case: $call: $error"
    done <<'EOF'
hsc_library(hsc_one empty SOURCES one.cpp)|
hsc_library(hsc_none empty)|hsc_none: no sources named in empty/
hsc_library(hsc_none empty LINKS hsc_opl2)|hsc_none: no sources named in empty/
hsc_library(hsc_missing empty SOURCES gone.cpp)|hsc_missing: empty/gone.cpp does not exist
EOF
    ;;
  *)
    fail "no such case"
    ;;
esac
