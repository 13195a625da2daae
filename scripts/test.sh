#!/usr/bin/env bash
# Builds tamsel, its Python module and its GStreamer plugin with warnings as
# errors in build (library, tool, example, module, plugin and tests; the
# benchmarks build through bench/compare.py) and runs the whole test suite
# (the module's pytest suite is one of its ctest tests).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES $TAMSEL_PYTHON_PACKAGES \
  $TAMSEL_GSTREAMER_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON -DTAMSEL_PYTHON=ON \
  -DTAMSEL_GSTREAMER=ON -DTAMSEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
