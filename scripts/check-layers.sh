#!/usr/bin/env bash
# The layering the design promises, checked on the source:
# - the player's own logic (engine/, player/, frontend/, support/) reaches the
#   system only through platform/, so it includes no header of the system
#   (POSIX, ncurses, SDL: any header that is not the C or C++ standard
#   library's); and the engine knows nothing of the player unit or the front
#   end above it;
# - the OPL2 core (opl2/) includes its own headers and the standard library
#   only;
# - each room of the pipeline includes only the rooms below it: platform/ the
#   core, soundfile/ those two, song/ those and engine/, hsc/ (the library)
#   those of song/ and song/, tools/ all of them, gstreamer/ (the plugin)
#   hsc/ only (its public header);
#   the platform/ root includes none of its backends (audio/, terminal/,
#   dos/, web/), and a backend includes the root and the core, never another
#   backend;
# - a file of a target includes headers only of the libraries that target
#   links (directly or through its links). The targets, their sources and
#   links are CMake's own, from its file API on a scratch configure; a header
#   belongs to the target of the .cpp of its name, else to the libraries of
#   its folder.
# Prints each break as FILE:LINE and what it includes; exits 1 if any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The C standard library's headers; C++'s have no extension and no folder.
c_headers='assert|complex|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|signal|stdalign|stdarg|stdatomic|stdbool|stddef|stdint|stdio|stdlib|stdnoreturn|string|tgmath|threads|time|uchar|wchar|wctype'
standard_header() {
  [[ $1 != */* && ( $1 != *.* || $1 =~ ^($c_headers)\.h$ ) ]]
}
broken=0
report() {
  echo "$1" >&2
  broken=1
}
# FILE:LINE:HEADER for each #include <HEADER> (or "HEADER") in the folders named.
angle_includes() {
  grep -rnE '^\s*#\s*include\s*<' "$@" --include='*.cpp' --include='*.h' --include='*.ipp' |
    sed -E 's/^([^:]*:[0-9]+):[^<]*<([^>]*)>.*/\1:\2/' || true
}
quoted_includes() {
  grep -nE '^\s*#\s*include\s*"' "$@" /dev/null | sed -E 's/^([^:]*:[0-9]+):[^"]*"([^"]*)".*/\1:\2/' || true
}

while IFS=: read -r file line header; do
  standard_header "$header" ||
    report "$file:$line: includes <$header>, a system header; the logic above platform/ reaches the system through platform/"
done < <(angle_includes engine player frontend support)

while IFS=: read -r file line header; do
  report "$file:$line: the engine includes \"$header\", a layer above it"
done < <(quoted_includes $(find engine -name '*.cpp' -o -name '*.h') | grep -E ':(player|frontend)/' || true)

while IFS=: read -r file line header; do
  standard_header "$header" ||
    report "$file:$line: the OPL2 core includes <$header>; it includes the C++ standard library only"
done < <(angle_includes opl2)

# The folders a room of the pipeline may include besides its own.
may_include() {
  case $1 in
    opl2) echo "" ;;
    platform) echo "opl2" ;;
    platform/*) echo "platform opl2" ;;
    soundfile) echo "platform platform/* opl2" ;;
    song) echo "engine platform platform/* opl2 soundfile" ;;
    hsc) echo "song soundfile engine platform platform/* opl2" ;;
    tools | tools/*) echo "hsc song soundfile engine platform platform/* opl2 tools tools/*" ;;
    gstreamer) echo "hsc" ;;
  esac
}
while IFS=: read -r file line header; do
  from=${file%/*}
  to=$from
  [[ $header == */* ]] && to=${header%/*}
  [ "$to" = "$from" ] && continue
  read -ra rooms <<< "$(may_include "$from")"
  ok=0
  for r in "${rooms[@]}"; do
    # shellcheck disable=SC2053  # $r is a pattern
    [[ $to == $r ]] && ok=1
  done
  [ "$ok" -eq 1 ] && continue
  if [ "$from" = opl2 ]; then
    report "$file:$line: the OPL2 core includes \"$header\"; it includes its own headers only"
  elif [ "$from" = platform ]; then
    report "$file:$line: the platform/ root includes \"$header\", one of its backends"
  elif [[ $from == platform/* && $to == platform/* ]]; then
    report "$file:$line: $from/ includes \"$header\", another backend; a backend includes platform/ and opl2/ only"
  else
    names=
    for r in "${rooms[@]}"; do [[ $r == *\** ]] || names+=" $r/"; done
    report "$file:$line: $from/ includes \"$header\"; it includes only its own folder and$names"
  fi
done < <(quoted_includes $(find opl2 platform soundfile song hsc tools gstreamer -name '*.cpp' -o -name '*.h' -o -name '*.ipp'))

# The targets of every configuration (tests, benchmarks, fuzz targets too).
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/.cmake/api/v1/query"
touch "$build/.cmake/api/v1/query/codemodel-v2"
cmake -S "$root" -B "$build" -DHSC_FUZZ=ON > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; echo "check-layers: cannot configure the build to read its targets" >&2; exit 1; }
map=$(cmake -DBUILD="$build" -P "$root/cmake/target-map.cmake" 2>&1) ||
  { echo "$map" >&2; exit 1; }
declare -A links=() target_of=() is_library=() folder_libraries=() folder_programs=()
while read -r target type rest; do
  links[$target]=" $target ${rest%%--*} "
  [[ $type == *_LIBRARY ]] && is_library[$target]=1
  for source in ${rest#*--}; do
    # A source may be built into more than one library (libhsc's, static
    # and shared).
    target_of[$source]+=" $target"
    if [[ $type == *_LIBRARY ]]; then
      [[ ${folder_libraries[${source%/*}]:-} == *" $target"* ]] || folder_libraries[${source%/*}]+=" $target"
    else
      [[ ${folder_programs[${source%/*}]:-} == *" $target"* ]] || folder_programs[${source%/*}]+=" $target"
    fi
  done
done <<< "$map"
# Sets `owners` to the targets FILE is a part of: the target of the file, or
# of the .cpp of its name, else the libraries of its folder, else its programs.
owners_of() {
  local folder=${1%/*}
  owners=${target_of[$1]:-${target_of[${1%.*}.cpp]:-}}
  [ -n "$owners" ] || owners=${folder_libraries[$folder]:-${folder_programs[$folder]:-}}
  owners=${owners# }
}
files=()
for folder in "${!folder_libraries[@]}" "${!folder_programs[@]}"; do
  for f in "$folder"/*.cpp "$folder"/*.h "$folder"/*.ipp; do
    [ -f "$f" ] && files+=("$f")
  done
done
while IFS=: read -r file line header; do
  [ -f "$header" ] || header=${file%/*}/$header
  [ -f "$header" ] || continue  # not a file of this project
  owners_of "$header"
  libraries=
  for t in $owners; do
    [ -n "${is_library[$t]:-}" ] && libraries+=" $t"
  done
  # A program's own header (a test's, a benchmark's) is nothing to link.
  [ -n "$owners" ] && [ -z "$libraries" ] && continue
  owners_of "$file"
  linked=
  for t in $owners; do linked+=${links[$t]}; done
  ok=0
  for t in $libraries; do
    [[ $linked == *" $t "* ]] && ok=1
  done
  [ "$ok" -eq 1 ] && continue
  if [ -z "$libraries" ]; then
    report "$file:$line: includes \"$header\", a header of no library of the build"
  else
    libraries=${libraries# }
    report "$file:$line: includes \"$header\" of ${libraries// / or }, which ${owners// /, } does not link"
  fi
done < <(printf '%s\n' "${files[@]}" | sort -u | xargs grep -nE '^\s*#\s*include\s*"' /dev/null |
         sed -E 's/^([^:]*:[0-9]+):[^"]*"([^"]*)".*/\1:\2/')

if [ "$broken" -ne 0 ]; then
  echo "check-layers: the layering is broken (see above)" >&2
  exit 1
fi
echo "check-layers: the player's logic includes no system header and the engine nothing above it; opl2/ includes" \
     "the standard library only; each room includes the rooms below it; every include's library is linked"
