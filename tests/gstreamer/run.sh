#!/usr/bin/env bash
# The plugin through GStreamer's own programs, headless, one case a run:
#   inspect     gst-inspect-1.0 loads the plugin and its element with no
#               warning (GLib's made fatal), and lists the element and the
#               two type finders
#   launch      filesrc ! decodebin ! audioconvert ! wavenc ! filesink writes
#               the samples hsctool render writes, for every module of the
#               repository, and hscdec raw=true those of render --raw
#   discoverer  gst-discoverer-1.0 reports render's length to the nanosecond
#               (its frames at 49,716 Hz) and a seekable stream
#   broken      a file over 65,535 bytes named *.hsc (random bytes, which
#               only the name makes a module) ends gst-launch-1.0 with hscdec's
#               error on the bus and status 1; random bytes, a module cut
#               short, an empty file play to their end; none crashes
# A sanitizer build's plugin runs with the sanitizer's runtime preloaded.
#   run.sh CASE BUILD
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
build=$(cd "$2" && pwd)
work=$build/gstreamer-test/$case
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() {
  echo "$case: $*" >&2
  exit 1
}
export GST_PLUGIN_PATH=$build/gstreamer GST_REGISTRY=$work/registry.bin GST_REGISTRY_FORK=no
sanitizer=$(sed -n 's/^HSC_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")
preload=
if [ "$sanitizer" = address ]; then
  preload=$(clang -print-file-name=libclang_rt.asan-x86_64.so)
  # GStreamer's programs keep what they allocate to their end; the plugin's
  # own leaks are the C++ tests' to find, in a program of ours.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
# GStreamer's programs run with the runtime the plugin needs (ours have
# their own), each stopped after two minutes (status 124) if it hangs.
gst() { LD_PRELOAD=$preload timeout 120 "$@"; }
modules=("$repo"/demos/*.hsc "$repo"/tests/e2e/fixtures/*.hsc)

case $case in
  inspect)
    for what in hsc hscdec; do
      G_DEBUG=fatal-warnings GST_DEBUG=2 gst gst-inspect-1.0 "$what" > "$what.out" 2> "$what.err" ||
        fail "gst-inspect-1.0 $what failed: $(cat "$what.err")"
      [ ! -s "$what.err" ] || fail "gst-inspect-1.0 $what warned: $(cat "$what.err")"
    done
    grep -q '^  hscdec: HSC module decoder$' hsc.out || fail "the plugin lists no hscdec"
    grep -q '^  +-- 2 typefinders$' hsc.out || fail "the plugin lists not two type finders"
    grep -q 'Klass  *Codec/Decoder/Audio$' hscdec.out || fail "hscdec is no audio decoder for decodebin"
    echo "$case: the plugin and hscdec load and validate with no warning"
    ;;
  launch)
    for m in "${modules[@]}"; do
      for way in decodebin raw; do
        render=()
        element=decodebin
        [ $way = raw ] && render=(--raw) && element="hscdec raw=true"
        "$build/hsctool" render "$m" -o render.wav "${render[@]}" > /dev/null
        # shellcheck disable=SC2086  # the element and its property are two words
        gst gst-launch-1.0 -q filesrc location="$m" ! $element ! audioconvert ! wavenc ! filesink location=gst.wav ||
          fail "gst-launch-1.0 failed on $m ($element)"
        [ "$(soxi -r gst.wav)" = 49716 ] && [ "$(soxi -c gst.wav)" = 1 ] && [ "$(soxi -b gst.wav)" = 16 ] ||
          fail "$m ($element): not 49716 Hz mono 16-bit: $(soxi gst.wav)"
        sox gst.wav -t raw gst.raw
        sox render.wav -t raw render.raw
        cmp -s gst.raw render.raw || fail "$m ($element): other samples than hsctool render ${render[*]}"
      done
    done
    echo "$case: ${#modules[@]} modules through decodebin and hscdec raw=true give render's samples"
    ;;
  discoverer)
    for m in "${modules[@]}"; do
      "$build/hsctool" render "$m" -o render.wav > /dev/null
      frames=$(soxi -s render.wav)
      ns=$((frames * 1000000000 / 49716))
      expected=$(printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) $((ns / 60000000000 % 60)) \
        $((ns / 1000000000 % 60)) $((ns % 1000000000)))
      gst gst-discoverer-1.0 "$m" > found.txt 2>&1 || fail "gst-discoverer-1.0 failed on $m: $(cat found.txt)"
      grep -qx "  Duration: $expected" found.txt || fail "$m: not the duration $expected: $(cat found.txt)"
      grep -qx "  Seekable: yes" found.txt || fail "$m: not seekable: $(cat found.txt)"
    done
    echo "$case: gst-discoverer-1.0 gives render's length and seeking for ${#modules[@]} modules"
    ;;
  broken)
    # Bytes the same on every run.
    noise() { python3 -c "import random, sys; random.seed($2); sys.stdout.buffer.write(random.randbytes($1))"; }
    noise 65536 1 > large.hsc
    for element in hscdec decodebin; do
      status=0
      LD_PRELOAD=$preload timeout 20 gst-launch-1.0 filesrc location=large.hsc ! $element ! fakesink > out.txt 2>&1 ||
        status=$?
      # gst-launch-1.0 itself now and then waits for ever once it has given
      # up on a preroll (under the sanitizer's runtime; GStreamer's own
      # wavparse on a broken file does the same), after the element's error
      # and its own last line: that counts as its end with status 1.
      if [ "$status" -eq 124 ] && [ "$(tail -n 1 out.txt)" = "ERROR: pipeline doesn't want to preroll." ]; then status=1; fi
      [ "$status" -eq 1 ] || fail "a file too large through $element: gst-launch-1.0 ended with status $status: $(cat out.txt)"
      grep -q "^ERROR: from element .*GstHscDec:.*too large for an HSC module" out.txt ||
        fail "a file too large through $element: no error from hscdec on the bus: $(cat out.txt)"
    done
    noise 5000 2 > random.hsc
    head -c 5000 "$repo/demos/prism.hsc" > short.hsc
    for f in random.hsc short.hsc; do
      gst gst-launch-1.0 -q filesrc location="$f" ! decodebin ! fakesink > out.txt 2>&1 ||
        fail "$f: gst-launch-1.0 failed: $(cat out.txt)"
    done
    : > empty.hsc
    gst gst-launch-1.0 -q filesrc location=empty.hsc ! hscdec ! fakesink > out.txt 2>&1 ||
      fail "empty.hsc: gst-launch-1.0 failed: $(cat out.txt)"
    echo "$case: a file too large is hscdec's error on the bus; random, short and empty files play${sanitizer:+ (under $sanitizer)}"
    ;;
  *)
    fail "no such case"
    ;;
esac
