#!/usr/bin/env bash
# Builds tamsel with warnings as errors in build (library, tool, example and
# tests; the benchmarks build through bench/compare.py) and runs the whole
# test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON \
  -DTAMSEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
