#!/usr/bin/env bash
# The robustness checks that CI runs after the normal tests:
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (clang);
#   2. the whole suite, threaded tests included, under ThreadSanitizer (clang);
#   3. valgrind memcheck over the error-path and destination tests;
#   4. each libFuzzer target for FUZZ_SECONDS (default 20) over its seeds in fuzz/corpus-NAME.
# Each stage stops the script at its first report.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES $TAMSEL_ROBUSTNESS_PACKAGES
jobs=$(nproc)

configure_clang() {  # DIR SANITIZERS [more cmake arguments]
  local dir=$1 sanitizers=$2
  shift 2
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON \
    -DTAMSEL_SANITIZE="$sanitizers" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_clang build-asan address,undefined
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "=== ThreadSanitizer"
configure_clang build-tsan thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"

echo "=== valgrind memcheck: error paths and the output destination"
cmake --build build -j "$jobs" >/dev/null
# somalloc=NONE: the test binary counts the heap with a malloc of its own,
# which valgrind must replace as well.
valgrind --soname-synonyms=somalloc=NONE --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=1 -q \
  build/tests/tamsel_jpeg_tests --gtest_brief=1 \
  --gtest_filter='BothKinds/BadInputs.*:NullImage.*:Counts/RefusedBatch.*:OutputWindows.*:States/EncodeOverEarlierStream.*:OutputReuse.*:Sizes/IccProfiles.*:IccProfiles.*'

# --- fuzzing: about a minute in all ---
fuzz_seconds=${FUZZ_SECONDS:-20}
echo "=== libFuzzer: ${fuzz_seconds} s each"
configure_clang build-fuzz fuzzer-no-link,address,undefined -DTAMSEL_BUILD_FUZZER=ON \
  -DTAMSEL_BUILD_TESTS=OFF -DTAMSEL_BUILD_TOOLS=OFF
for fuzzer in encode frame y4m; do
  echo "--- ${fuzzer}_fuzzer"
  corpus=$(mktemp -d)
  # A finding fails the stage; its last lines name the check or the fault.
  if ! build-fuzz/fuzz/${fuzzer}_fuzzer -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    "$corpus" "fuzz/corpus-$fuzzer" >"$corpus.log" 2>&1; then
    tail -n 40 "$corpus.log"
    rm -rf "$corpus" "$corpus.log"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|DONE' "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
done
# --- end of fuzzing
echo "robustness checks passed"
