#!/usr/bin/env bash
# Installs what tamsel needs (as root), builds the library, the tool and the
# example in build-quickstart (no tests: scripts/test.sh builds those in
# build), and encodes built-in test frames.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES
# Quiet while it works; on a failure, the end of what the step printed.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "quickstart: '$*' failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
mkdir -p build-quickstart
quietly build-quickstart/configure.log cmake -S . -B build-quickstart \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_BUILD_TESTS=OFF -DTAMSEL_BUILD_BENCHMARKS=OFF
quietly build-quickstart/build.log cmake --build build-quickstart -j "$(nproc)"
mkdir -p out
build-quickstart/examples/encode_test_frames out
build-quickstart/tools/tamsel-encode -s 1280x720 --pattern bars --stats out/bars.jpg
echo "Your JPEG is $(pwd)/out/bars.jpg (the test frames are beside it)"
