#!/usr/bin/env bash
# Builds the host project beside this script with tamsel added through
# add_subdirectory: the host's build type stands (and stays unset when the
# host sets none), only tamsel's two libraries are built, and the host runs.
set -euo pipefail
tamsel=$1
host=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$@" >&2
  exit 1
}

# build_type DIR: the build type in DIR's cache.
build_type() {
  sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt"
}

cmake -S "$host" -B "$work/untyped" -DTAMSEL_SOURCE_DIR="$tamsel" >/dev/null
[ -z "$(build_type "$work/untyped")" ] ||
  fail "tamsel set the build type of a host that set none: $(build_type "$work/untyped")"

cmake -S "$host" -B "$work/typed" -DTAMSEL_SOURCE_DIR="$tamsel" -DCMAKE_BUILD_TYPE=MinSizeRel \
  >/dev/null
[ "$(build_type "$work/typed")" = MinSizeRel ] ||
  fail "tamsel changed the host's build type to $(build_type "$work/typed")"

cmake --build "$work/typed" -j "$(nproc)" >/dev/null
built=$(find "$work/typed/tamsel" -type f ! -name '*.o' -exec sh -c \
          'head -c 4 "$1" | grep -q ELF' _ {} \; -printf '%f\n' | sort | tr '\n' ' ')
[ "$built" = "libbrennic_log.so.1.0.0 libtamsel_jpeg.so.0.1.0 " ] ||
  fail "tamsel built more than its libraries: $built"
"$work/typed/host" 2>/dev/null || fail "the host program failed"
echo "subproject OK"
