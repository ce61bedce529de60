#!/usr/bin/env bash
# cmake --install puts the programs, the manual pages, hsctool's bash
# completion, the OPL2 core (its header, library, CMake package and
# pkg-config file) and libhsc (the same and its manual page) in place; the
# pages format without a warning, and the completion offers the
# sub-commands, a command's options and modules.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d /tmp/hscplay-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cmake --install "$build" --prefix "$work/usr" > "$work/log" 2>&1 || fail "install: $(cat "$work/log")"
for f in bin/hscplay bin/hsctool share/man/man1/hscplay.1 share/man/man1/hsctool.1 \
         share/bash-completion/completions/hsctool include/opl2/opl2.h lib/libopl2.a \
         lib/cmake/opl2/opl2-config.cmake lib/pkgconfig/opl2.pc include/hsc/hsc.h lib/libhsc.so.1 \
         lib/cmake/hsc/hsc-config.cmake lib/pkgconfig/hsc.pc share/man/man3/libhsc.3; do
  [ -s "$work/usr/$f" ] || fail "not installed: $f"
done
headers=$(cd "$work/usr" && find include -type f | sort | tr '\n' ' ')
[ "$headers" = "include/hsc/hsc.h include/opl2/opl2.h " ] ||
  fail "headers installed: $headers (the private ones stay in the tree)"
"$work/usr/bin/hsctool" --version | grep -qx "hsctool [0-9.]*" || fail "the installed hsctool does not run"
for page in man1/hscplay.1 man1/hsctool.1 man3/libhsc.3; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$work/usr/share/man/$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  text=$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$work/usr/share/man/$page" 2>/dev/null | sed "s/.\x08//g")
  grep -q "^NAME" <<<"$text" || fail "$page has no NAME section"
done
# Every sub-command that hsctool's help lists has its section in the page.
# (The page goes to grep as a here-string: piped from echo, grep -q may
# leave at the match while echo still writes, and pipefail takes echo's
# broken pipe for a failure.)
page=$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$work/usr/share/man/man1/hsctool.1" 2>/dev/null | sed "s/.\x08//g")
for command in $("$work/usr/bin/hsctool" --help | sed -n 's/^  \([a-z]*\) .*/\1/p' | grep -vx help); do
  grep -q "^   $command " <<<"$page" || fail "hsctool.1 does not describe $command"
done

mkdir "$work/mods" "$work/mods/sub"
touch "$work/mods/a.hsc" "$work/mods/B.HSC" "$work/mods/notes.txt" "$work/mods/tune.VGZ"
complete_line() {  # the words, the last one being completed
  (cd "$work/mods" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _hsctool
       printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' _ "$work/usr/share/bash-completion/completions/hsctool" "$@")
}
[ "$(complete_line hsctool p)" = "play " ] || fail "commands: $(complete_line hsctool p)"
[ "$(complete_line hsctool play --s)" = "--save-list --shuffle --solo --start --status --status-fd " ] || fail "options: $(complete_line hsctool play --s)"
[ "$(complete_line hsctool play "")" = "B.HSC a.hsc sub tune.VGZ " ] || fail "modules: $(complete_line hsctool play "")"
[ "$(complete_line hsctool vgm "")" = "B.HSC a.hsc sub " ] || fail "vgm: $(complete_line hsctool vgm "")"
[ "$(complete_line hsctool help r)" = "regdump render " ] || fail "help: $(complete_line hsctool help r)"
[ "$(complete_line hsctool render --f)" = "--fade --format " ] || fail "render: $(complete_line hsctool render --f)"
[ "$(complete_line hsctool render --format "")" = "flac wav " ] || fail "--format: $(complete_line hsctool render --format "")"
[ "$(complete_line hsctool play --solo b)" = "bd " ] || fail "--solo: $(complete_line hsctool play --solo b)"
[ "$(complete_line hsctool compose "")" = "notes.txt sub " ] || fail "compose: $(complete_line hsctool compose "")"
echo "install_files: all checks passed"
