# The Debian packages tamsel needs, and a check that installs what is missing.
# Sourced by the scripts beside it.

TAMSEL_BUILD_PACKAGES="g++ cmake make pkg-config libjpeg62-turbo-dev"
TAMSEL_TEST_PACKAGES="libgtest-dev libstb-dev"
TAMSEL_ROBUSTNESS_PACKAGES="clang libclang-rt-14-dev valgrind"
# The source format check (.ci/run): clang-format 14, as Debian 12 ships it.
TAMSEL_FORMAT_PACKAGES="clang-format-14"
# The Debian packages' check (scripts/debian-packages.sh).
TAMSEL_DEB_PACKAGES="lintian"
# Cross-building for arm64 and running the result (multiarch: see ensure_architecture).
TAMSEL_ARM64_PACKAGES="g++-aarch64-linux-gnu qemu-user libjpeg62-turbo-dev:arm64
  libgtest-dev:arm64 libstb-dev:arm64"
# The Python module (-DTAMSEL_PYTHON=ON), its tests and its benchmark.
# The wheel (pyproject.toml, setup.py) and tamsel.batch are built and tested with these too.
TAMSEL_PYTHON_PACKAGES="python3-dev python3-pybind11 python3-numpy python3-pytest python3-av python3-pil
  python3-skbuild python3-wheel python3-pip python3-venv python3-dask python3-distributed python3-tqdm"
TAMSEL_PYTHON_BENCH_PACKAGES="python3-opencv plasma-workspace-wallpapers"
# The GStreamer plugin (-DTAMSEL_GSTREAMER=ON), and for its tests the tools
# and the peers they run it beside (videotestsrc, videoconvert, jpegdec, multifilesink).
TAMSEL_GSTREAMER_PACKAGES="libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good"
# The benchmarks (bench/, never built in CI) and bench/compare.py.
TAMSEL_BENCH_PACKAGES="libturbojpeg0-dev libyuv-dev valgrind python3-matplotlib plasma-workspace-wallpapers
  libjpeg-turbo-progs"

# ensure_packages PACKAGE...: installs the missing ones when run as root;
# otherwise prints the apt-get line to run and fails.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# ensure_architecture ARCH: lets dpkg install ARCH's packages beside the
# machine's own (multiarch); as root, or it prints the command and fails.
ensure_architecture() {
  [ "$(dpkg --print-architecture)" = "$1" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dpkg does not take $1 packages. As root, run: dpkg --add-architecture $1" >&2
    return 1
  fi
  dpkg --add-architecture "$1"
}
