#!/usr/bin/env bash
# libhsc as other programs take it, one case a run, in WORK/CASE:
#   symbols    libhsc.so.1 names itself so (SONAME) and exports exactly the
#              functions hsc/hsc.h declares, nothing of the code under them
#   abi        abidiff finds the library's interface as the baseline kept in
#              hsc/libhsc.abi has it (`baseline` writes that file anew, for a
#              change of the interface made on purpose)
#   installed  cmake --install into a scratch prefix; examples/hsc2wav.c
#              built against it with pkg-config --cflags --libs hsc, and by a
#              CMake project with find_package(hsc), each writes what
#              hsctool render writes
#   library.sh CASE BUILD WORK
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
build=$(cd "$2" && pwd)
dir=$3/$case
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
library=$build/libhsc.so.1
fail() {
  echo "$case: $*" >&2
  exit 1
}
quiet() {
  "$@" > "$dir/log" 2>&1 || { cat "$dir/log" >&2; fail "failed: $*"; }
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
abi_dump() {
  # Of the functions only the interface's; no variable is part of it.
  printf '[suppress_function]\n  name_not_regexp = ^hsc_\n  drop = yes\n[suppress_variable]\n  name_regexp = .*\n  drop = yes\n' \
    > "$dir/interface.suppr"
  abidw --header-file "$repo/hsc/hsc.h" --drop-private-types --drop-undefined-syms --no-show-locs --short-locs \
    --no-corpus-path --no-comp-dir-path --type-id-style hash --suppressions "$dir/interface.suppr" "$1"
}

case $case in
  symbols)
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libhsc.so.1 ] || fail "SONAME: '$soname', not libhsc.so.1"
    sed -n 's/^HSC_API [^(]*[ *]\(hsc_[a-z0-9_]*\)(.*/\1/p' "$repo/hsc/hsc.h" | sort > declared
    nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -vx HSC_1 | sort > exported
    diff declared exported > difference || fail "exports differ from hsc/hsc.h (< declared only, > exported only):
$(cat difference)"
    echo "$case: libhsc.so.1 exports the $(wc -l < exported) functions of hsc/hsc.h and nothing else"
    ;;
  abi | baseline)
    command -v abidiff > /dev/null || fail "abidiff is needed (scripts/setup.sh installs abigail-tools)"
    if [ "$case" = baseline ]; then
      abi_dump "$library" > "$repo/hsc/libhsc.abi"
      echo "$case: wrote hsc/libhsc.abi"
      exit 0
    fi
    status=0
    abidiff --hf1 "$repo/hsc/hsc.h" --hf2 "$repo/hsc/hsc.h" "$repo/hsc/libhsc.abi" "$library" > report || status=$?
    [ "$status" -eq 0 ] || fail "the library's interface differs from hsc/libhsc.abi (abidiff status $status):
$(cat report)
If the change is meant, write the baseline anew: tests/hsc/library.sh baseline BUILD WORK"
    echo "$case: the interface is the baseline's"
    ;;
  installed)
    quiet cmake --install "$build" --prefix "$dir/prefix"
    libdir=$(dirname "$(find "$dir/prefix" -name libhsc.so.1)")
    # A sanitizer build's library needs its runtime in the program too, the
    # C++ parts of it as well.
    flags=()
    links=()
    case $(cached HSC_SANITIZE) in
      address) flags=(-fsanitize=address,undefined) ;;
      thread) flags=(-fsanitize=thread) ;;
    esac
    [ ${#flags[@]} -eq 0 ] || links=("${flags[@]}" -fsanitize-link-c++-runtime -lstdc++)
    compiler=$(cached CMAKE_C_COMPILER)
    read -ra pc <<< "$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs hsc)"
    quiet "$compiler" -std=c11 -Wall -Wextra -Werror "${flags[@]}" "$repo/examples/hsc2wav.c" -o hsc2wav "${pc[@]}" \
      "${links[@]}"
    quiet cmake -S "$repo/tests/hsc/consumer" -B consumer -DCMAKE_PREFIX_PATH="$dir/prefix" -DHSC_REPO="$repo" \
      -DCMAKE_C_COMPILER="$compiler" -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${links[*]}"
    quiet cmake --build consumer
    module=$repo/demos/drive.hsc
    quiet "$build/hsctool" render "$module" -o render.wav --loops 2 --rate 44100 --threads 1
    sox render.wav -t raw render.raw
    for program in ./hsc2wav consumer/hsc2wav; do
      loads=$(LD_LIBRARY_PATH=$libdir ldd "$program")
      grep -q "libhsc.so.1 => $libdir/libhsc.so.1" <<< "$loads" || fail "$program does not load the installed library"
      LD_LIBRARY_PATH=$libdir quiet "$program" "$module" example.wav 44100
      sox example.wav -t raw left.raw remix 1
      cmp render.raw left.raw || fail "$program writes other samples than render"
      sox example.wav -t raw right.raw remix 2
      cmp left.raw right.raw || fail "$program's two channels differ"
    done
    echo "$case: the example, built with pkg-config and with find_package, writes render's $(($(stat -c %s render.raw) / 2)) frames"
    ;;
  *)
    fail "no such case"
    ;;
esac
