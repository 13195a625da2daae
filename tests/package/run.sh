#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix elsewhere, and
# checks what a packager and a host rely on there: file names, SONAME, the
# exported symbols and their version node, the CMake package and the
# pkg-config file, that the tool and both consumers start with no
# LD_LIBRARY_PATH (the libraries find each other through $ORIGIN), and that
# a C99 program encodes every layout through the C interface exactly as the
# C++ call does.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mkdir "$work/moved"
mv "$work/installed" "$work/moved/prefix"
prefix=$work/moved/prefix
libdir=$(find "$prefix" -name libtamsel_jpeg.so -printf '%h\n' | head -n1)
library=$libdir/libtamsel_jpeg.so

fail() {
  echo "$@" >&2
  exit 1
}

for file in include/tamsel/jpeg_encoder_helper.h include/tamsel/frame.h include/tamsel/tamsel.h \
            include/brennic/log.h \
            bin/tamsel-encode share/man/man1/tamsel-encode.1; do
  test -f "$prefix/$file" || fail "not installed: $file"
done
for file in libbrennic_log.so pkgconfig/tamsel-jpeg.pc \
            cmake/tamsel-jpeg/tamsel-jpeg-config.cmake; do
  test -e "$libdir/$file" || fail "not installed: $file"
done

soname=$(readelf -d "$library" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libtamsel_jpeg.so.0 ] || fail "unexpected SONAME: $soname"

# Everything exported is public API: in namespace brennic::tamsel, nothing
# from its detail namespace, or a C function named tamsel_...
exported=$(nm -DC --defined-only "$library" | awk '{$1=$2=""; print}' | sed 's/^ *//')
foreign=$(grep -v -e '^brennic::tamsel::' -e '^tamsel_[a-z0-9_]*@@TAMSEL_JPEG_0$' -e '^TAMSEL_JPEG_0$' \
  <<<"$exported" || true)
[ -z "$foreign" ] || fail "exported beyond namespace brennic::tamsel and tamsel_:" $'\n'"$foreign"
internal=$(grep '^brennic::tamsel::detail::' <<<"$exported" || true)
[ -z "$internal" ] || fail "exported from the detail namespace:" $'\n'"$internal"

# Every exported symbol carries the version node; columns of objdump -T:
# value, flags, section, size, version, name.
defined=$(objdump -T "$library" | grep -E '^[0-9a-f]{16} ' | grep -v -F '*UND*')
unversioned=$(grep -v -E '[[:space:]]TAMSEL_JPEG_0[[:space:]]+[^[:space:]]+$' <<<"$defined" || true)
[ -z "$unversioned" ] || fail "exported without the version node TAMSEL_JPEG_0:" $'\n'"$unversioned"
grep -q 'TAMSEL_JPEG_0 .*JpegEncoderHelper.*compressImage' <<<"$defined" ||
  fail "compressImage is not exported under TAMSEL_JPEG_0"
grep -q -E 'TAMSEL_JPEG_0[[:space:]]+tamsel_encode$' <<<"$defined" ||
  fail "tamsel_encode is not exported under TAMSEL_JPEG_0"

# runs PROGRAM [ARGUMENT...]: it starts with no environment help, and takes
# both libraries from the moved prefix (not from a copy installed elsewhere).
runs() {
  local libraries
  libraries=$(ldd "$1")
  for name in libtamsel_jpeg.so.0 libbrennic_log.so.1; do
    grep -q -F "$name => $prefix/" <<<"$libraries" ||
      fail "$1 does not take $name from the prefix:" $'\n'"$libraries"
  done
  env -u LD_LIBRARY_PATH "$@" 2>/dev/null || fail "failed: $*"
}

# The tool carries the library's code itself: it loads no library of ours.
tool_libraries=$(ldd "$prefix/bin/tamsel-encode")
if grep -q -e libtamsel_jpeg -e libbrennic_log <<<"$tool_libraries"; then
  fail "tamsel-encode loads a library of ours:" $'\n'"$tool_libraries"
fi
env -u LD_LIBRARY_PATH "$prefix/bin/tamsel-encode" -s 32x32 --pattern bars "$work/bars.jpg" \
  2>/dev/null || fail "failed: tamsel-encode"

cmake -S "$source" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
runs "$work/consumer/consumer"

# The host names the library directory as its own RUNPATH, as a host of a
# library outside the system's directories does; libtamsel_jpeg's own
# RUNPATH finds libbrennic_log, at link time and at run time.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++17 "$source/consumer.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs tamsel-jpeg) \
  -Wl,-rpath,"$(pkg-config --variable=libdir tamsel-jpeg)"
runs "$work/pc-consumer"

# The C interface from C99, against the installed header alone, and the C++
# call on the same frames.
. "$source/c_interface.sh"
check_c_interface "$source" "$work" runs \
  -Wl,-rpath,"$(pkg-config --variable=libdir tamsel-jpeg)"
echo "package OK"
