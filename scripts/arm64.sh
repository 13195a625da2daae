#!/usr/bin/env bash
# Cross-builds tamsel for arm64 (library, tool and tests) with Debian's cross
# compiler and multiarch arm64 packages, runs the single-threaded test suites
# under qemu-aarch64, and checks that the arm64 build writes the same bytes as
# the x86-64 build for a table of frames (tests/cross).
#
# Left out under qemu: qemu-user 7.2 (Debian 12) hangs a guest that starts a
# thread or forks, seen with a plain std::thread program and with a lone
# fork() and _exit(). So this stage runs no test that does either:
#   - the threaded tests: gtest names containing "Thread" or "Parallel", and
#     StripFailure, whose strips are encoded on the encoder's worker threads;
#   - the death tests, whose names end in "InAForkedChild";
#   - tamsel-encode and its suite: the tool starts a thread for stopping
#     signals as it starts, and the suite forks to run it.
# All of them run natively and under the sanitizers. Each left-out pattern
# must still match a test, so a rename cannot bring a hanging test back
# unnoticed, and every run under qemu has a time limit. qemu itself runs on
# one processor: the library then encodes every frame on the calling thread
# (threads never exceed the processors a process may run on), so tests that
# ask for threads without starting any themselves run too.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_architecture arm64
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES $TAMSEL_ARM64_PACKAGES
jobs=$(nproc)
left_out='*Thread*:*Parallel*:*StripFailure*:*InAForkedChild*'
qemu_seconds=${QEMU_SECONDS:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$@" >&2
  exit 1
}

# The first processor this script may run on.
one_processor=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')

# on_arm64 PROGRAM [ARGUMENT...]: runs an arm64 program under qemu on one
# processor, within the time limit.
on_arm64() {
  local status=0
  timeout "$qemu_seconds" taskset -c "$one_processor" qemu-aarch64 -L /usr/aarch64-linux-gnu "$@" ||
    status=$?
  [ "$status" -ne 124 ] ||
    fail "$1 still ran after ${qemu_seconds} s under qemu: does a test start a thread or fork?"
  return "$status"
}

echo "=== arm64: cross-build"
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON -DTAMSEL_BUILD_EXAMPLES=OFF \
  -DTAMSEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-arm64 -j "$jobs" >/dev/null
readelf -h build-arm64/libtamsel_jpeg.so | grep 'Machine: *AArch64' >/dev/null ||
  fail "not an arm64 library"

echo "=== arm64: single-threaded tests under qemu-aarch64"
IFS=: read -ra patterns <<<"$left_out"
for pattern in "${patterns[@]}"; do
  matches=$(on_arm64 build-arm64/tests/tamsel_jpeg_tests --gtest_list_tests \
              --gtest_filter="$pattern" | grep -c '^  ' || true)
  [ "$matches" -gt 0 ] || fail "no test matches the left-out pattern $pattern: update this script"
done
on_arm64 build-arm64/tests/tamsel_jpeg_tests --gtest_filter="-$left_out" --gtest_brief=1
on_arm64 build-arm64/tests/tamsel_log_standin_tests --gtest_brief=1

echo "=== arm64: streams byte-identical to x86-64"
# The native build of scripts/test.sh (configured here when this runs alone).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON \
  -DTAMSEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$jobs" --target tamsel_write_streams >/dev/null
mkdir "$work/x86-64" "$work/arm64"
build/tests/cross/tamsel_write_streams "$work/x86-64" >/dev/null
on_arm64 build-arm64/tests/cross/tamsel_write_streams "$work/arm64" >/dev/null
(cd "$work/x86-64" && sha256sum -- *.jpg) >"$work/x86-64.sha256"
(cd "$work/arm64" && sha256sum -- *.jpg) >"$work/arm64.sha256"
diff "$work/x86-64.sha256" "$work/arm64.sha256" >&2 || fail "arm64 streams differ from x86-64's"
echo "$(wc -l <"$work/arm64.sha256") streams byte-identical on arm64 and x86-64"
