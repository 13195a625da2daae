#!/usr/bin/env bash
# Installs what tamsel needs (as root), builds the library, the tool and the
# example in build-quickstart (no tests: scripts/test.sh builds those in
# build), and encodes built-in test frames.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES
cmake -S . -B build-quickstart -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_BUILD_TESTS=OFF \
  -DTAMSEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-quickstart -j "$(nproc)" >/dev/null
mkdir -p out
build-quickstart/examples/encode_test_frames out
build-quickstart/tools/tamsel-encode -s 1280x720 --pattern bars --stats out/bars.jpg
echo "Your JPEG is $(pwd)/out/bars.jpg (the test frames are beside it)"
