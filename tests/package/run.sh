#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a packager and a
# host rely on: file names, SONAME, exported symbols, the CMake package and
# the pkg-config file.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name libtamsel_jpeg.so -printf '%h\n' | head -n1)
for file in include/tamsel/jpeg_encoder_helper.h include/brennic/log.h; do
  test -f "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
test -e "$libdir/libbrennic_log.so" || { echo "not installed: libbrennic_log.so"; exit 1; }
test -f "$libdir/pkgconfig/tamsel-jpeg.pc" || { echo "not installed: tamsel-jpeg.pc"; exit 1; }
test -x "$prefix/bin/tamsel-encode" || { echo "not installed: bin/tamsel-encode"; exit 1; }
test -f "$prefix/share/man/man1/tamsel-encode.1" || { echo "not installed: the man page"; exit 1; }
LD_LIBRARY_PATH=$libdir "$prefix/bin/tamsel-encode" -s 32x32 --pattern bars "$work/bars.jpg"

soname=$(readelf -d "$libdir/libtamsel_jpeg.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtamsel_jpeg.so.0 ] || { echo "unexpected SONAME: $soname"; exit 1; }

# Everything exported is a member of the encoder class or of the frame description.
foreign=$(nm -DC --defined-only "$libdir/libtamsel_jpeg.so" | awk '{$1=$2=""; print}' |
          grep -v -E '^ *brennic::tamsel::(JpegEncoderHelper|Frame)::' || true)
[ -z "$foreign" ] || { echo "exported beyond the class:"; echo "$foreign"; exit 1; }

cmake -S "$source" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer/consumer" 2>/dev/null

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
# -rpath-link: the scratch prefix is not where ld looks for libbrennic_log.
g++ -std=c++17 "$source/consumer.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs tamsel-jpeg) \
  -Wl,-rpath-link,"$libdir"
LD_LIBRARY_PATH=$libdir "$work/pc-consumer" 2>/dev/null
echo "package OK"
