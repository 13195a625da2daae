#!/usr/bin/env bash
# Builds the Debian packages (cpack -G DEB; see cmake/debian-packages.cmake),
# checks what each holds and depends on and that lintian finds no error or
# warning in them, installs them into this machine with
# apt-get, builds the consumers of tests/package against them through CMake
# and pkg-config (the C one through the C interface alone), runs them,
# tamsel-encode, gst-inspect-1.0 and a pipeline through the installed
# element, and removes the packages again.
# Run as root: it installs and removes packages.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_DEB_PACKAGES $TAMSEL_GSTREAMER_PACKAGES
jobs=$(nproc)
runtime=libtamsel-jpeg0
plugin=gstreamer1.0-tamsel
packages="$runtime libtamsel-jpeg-dev tamsel-tools $plugin"
work=$(mktemp -d)

fail() {
  echo "$@" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "Run as root: this installs and removes the packages it builds."

# installed_packages: those of tamsel's packages that are installed.
installed_packages() {
  for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep "install ok installed" >/dev/null &&
      echo "$package"
  done
  return 0
}

remove_packages() {
  local installed
  installed=$(installed_packages)
  [ -z "$installed" ] && return 0
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq $installed >/dev/null 2>&1
}
trap 'remove_packages; rm -rf "$work"' EXIT

echo "=== Debian packages: build"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAMSEL_INSTALL_RPATH=OFF -DTAMSEL_WERROR=ON -DTAMSEL_BUILD_TESTS=OFF \
  -DTAMSEL_BUILD_EXAMPLES=OFF -DTAMSEL_BUILD_BENCHMARKS=OFF -DTAMSEL_GSTREAMER=ON >/dev/null
cmake --build build-deb -j "$jobs" >/dev/null
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >/dev/null 2>&1)

# package_file NAME: the .deb of package NAME.
package_file() {
  local files=(build-deb/"$1"_*.deb)
  [ -f "${files[0]}" ] || fail "no package $1 built"
  echo "${files[0]}"
}

# holds NAME PATTERN...: package NAME has a file matching each pattern.
holds() {
  local name=$1 contents
  shift
  contents=$(dpkg-deb -c "$(package_file "$name")" | awk '{print $6}')
  for pattern in "$@"; do
    grep -q -E "$pattern" <<<"$contents" || fail "$name holds nothing like $pattern"
  done
}

# depends NAME PATTERN...: package NAME's Depends field matches each pattern.
depends() {
  local name=$1 field
  shift
  field=$(dpkg-deb -f "$(package_file "$name")" Depends)
  for pattern in "$@"; do
    grep -q -E "$pattern" <<<"$field" || fail "$name does not depend on $pattern: $field"
  done
}

lib='^\./usr/lib/[^/]+/'
holds "$runtime" "${lib}libtamsel_jpeg\.so\.0\$" "${lib}libbrennic_log\.so\.1\$"
if dpkg-deb -c "$(package_file "$runtime")" | grep -E '\.so$' >/dev/null; then
  fail "$runtime holds an unversioned .so link, which belongs in libtamsel-jpeg-dev"
fi
holds libtamsel-jpeg-dev "${lib}libtamsel_jpeg\.so\$" "${lib}libbrennic_log\.so\$" \
  '/usr/include/tamsel/jpeg_encoder_helper\.h$' '/usr/include/tamsel/frame\.h$' \
  '/usr/include/tamsel/tamsel\.h$' \
  '/usr/include/brennic/log\.h$' "${lib}pkgconfig/tamsel-jpeg\.pc\$" \
  "${lib}cmake/tamsel-jpeg/tamsel-jpeg-config\.cmake\$"
holds tamsel-tools '/usr/bin/tamsel-encode$' '/usr/share/man/man1/tamsel-encode\.1'
holds "$plugin" "${lib}gstreamer-1\.0/libgsttamsel\.so\$"
depends "$runtime" 'libjpeg62-turbo \(>= [^)]+\)' 'libstdc\+\+6'
depends libtamsel-jpeg-dev "$runtime \(= "
depends tamsel-tools "$runtime \(= " 'libjpeg62-turbo \(>= [^)]+\)'
depends "$plugin" "$runtime \(= " 'libgstreamer1\.0-0 \(>= [^)]+\)' \
  'libgstreamer-plugins-base1\.0-0 \(>= [^)]+\)'

echo "=== Debian packages: lintian"
# Overrides shipped in the packages say why they hold; --show-overrides lists them.
status=0
report=$(lintian --fail-on error,warning build-deb/*.deb 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian finds errors or warnings in the packages"

echo "=== Debian packages: install, use, remove"
(cd build-deb && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./*.deb >/dev/null)
installed=$(dpkg-query -L "$runtime" | grep '/libtamsel_jpeg\.so\.0$')
if readelf -d "$installed" | grep -E 'RPATH|RUNPATH' >/dev/null; then
  fail "$installed carries a RUNPATH; the system's directories need none"
fi

# uses_installed PROGRAM [ARGUMENT...]: PROGRAM takes libtamsel_jpeg from
# the system's directories, and succeeds.
uses_installed() {
  local libraries
  libraries=$(ldd "$1")
  grep -q -E 'libtamsel_jpeg\.so\.0 => (/usr)?/lib/' <<<"$libraries" ||
    fail "$1 does not use the installed library:" $'\n'"$libraries"
  "$@" 2>/dev/null || fail "$* failed"
}

cmake -S tests/package -B "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
uses_installed "$work/consumer/consumer"
# shellcheck disable=SC2046
g++ -std=c++17 tests/package/consumer.cpp -o "$work/pc-consumer" \
  $(pkg-config --cflags --libs tamsel-jpeg)
uses_installed "$work/pc-consumer"
. tests/package/c_interface.sh
check_c_interface tests/package "$work" uses_installed
/usr/bin/tamsel-encode -s 64x48 --pattern bars "$work/bars.jpg"
/usr/bin/tamsel-encode --version >/dev/null

# The element from the system's plugin folder alone, through a registry of
# its own: loading it says nothing at warning level or above.
export GST_REGISTRY=$work/registry.bin
unset GST_PLUGIN_PATH GST_PLUGIN_PATH_1_0
inspected=$(GST_DEBUG=2 gst-inspect-1.0 tamseljpegenc 2>"$work/inspect.err") ||
  fail "gst-inspect-1.0 does not find tamseljpegenc"
[ ! -s "$work/inspect.err" ] || fail "gst-inspect-1.0 warned:" $'\n'"$(cat "$work/inspect.err")"
grep -q -E 'Filename +(/usr)?/lib/[^/]+/gstreamer-1\.0/libgsttamsel\.so$' <<<"$inspected" ||
  fail "gst-inspect-1.0 loads tamseljpegenc from elsewhere:" $'\n'"$inspected"
mkdir "$work/frames"
gst-launch-1.0 -q videotestsrc num-buffers=3 ! video/x-raw,width=96,height=54 ! tamseljpegenc \
  ! multifilesink location="$work/frames/%d.jpg" || fail "the pipeline through tamseljpegenc failed"
for number in 0 1 2; do
  frame=$work/frames/$number.jpg
  if [ "$(head -c 3 "$frame" | od -An -tx1 | tr -d ' ')" != ffd8ff ] ||
    [ "$(tail -c 2 "$frame" | od -An -tx1 | tr -d ' ')" != ffd9 ]; then
    fail "the pipeline wrote no JPEG $frame"
  fi
done
[ "$(find "$work/frames" -type f | wc -l)" -eq 3 ] || fail "the pipeline wrote other than 3 frames"

remove_packages
[ -z "$(installed_packages)" ] || fail "still installed: $(installed_packages)"
[ -z "$(dpkg-query -S libtamsel_jpeg 2>/dev/null || true)" ] ||
  fail "libtamsel_jpeg is still installed"
[ -z "$(dpkg-query -S libgsttamsel 2>/dev/null || true)" ] || fail "libgsttamsel is still installed"
echo "Debian packages OK: $(cd build-deb && echo *.deb)"
