#!/usr/bin/env bash
# Installs what tamsel needs (as root), builds it, and encodes built-in test frames.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
mkdir -p out
build/examples/encode_test_frames out
build/tools/tamsel-encode -s 1280x720 --pattern bars --stats out/bars.jpg
echo "Your JPEG is $(pwd)/out/bars.jpg (the test frames are beside it)"
