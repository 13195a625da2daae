#!/usr/bin/env bash
# The robustness checks that CI runs after the normal tests:
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (clang),
#      the GStreamer element's tests and their leak check included;
#   2. the library and tool suites, threaded tests included, under ThreadSanitizer
#      (clang; not the element's: GStreamer's own threads are not instrumented);
#   3. valgrind memcheck over the error-path and destination tests (label memcheck);
#   4. the libFuzzer targets side by side for FUZZ_SECONDS (default 20) from their
#      seeds in fuzz/corpus-NAME; each keeps its corpus, log and findings in
#      build-fuzz/fuzzing/NAME.
# Each stage stops the script at its first report. Arguments pick stages by
# name (asan tsan memcheck fuzz); none runs all four.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
ensure_packages $TAMSEL_BUILD_PACKAGES $TAMSEL_TEST_PACKAGES $TAMSEL_ROBUSTNESS_PACKAGES \
  $TAMSEL_GSTREAMER_PACKAGES
jobs=$(nproc)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan memcheck fuzz)
for stage in "${stages[@]}"; do
  case $stage in
    asan | tsan | memcheck | fuzz) ;;
    *) echo "unknown stage ${stage}: the stages are asan tsan memcheck fuzz" >&2; exit 2 ;;
  esac
done
wanted() {  # STAGE: whether the arguments picked it
  [[ " ${stages[*]} " == *" $1 "* ]]
}

# Tests selected by label, never by name: a label that selects no test fails
# the stage before anything runs, and so does a test that carries no label
# (no stage would select it).
tests_with() {  # DIR ctest selection arguments: how many tests they select
  ctest --test-dir "$1" -N "${@:2}" | sed -n 's/^Total Tests: //p'
}
run_labels() {  # DIR [ctest arguments] -- LABEL...
  local dir=$1 args=() label labels
  shift
  while [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  for label in "$@"; do
    [ "$(tests_with "$dir" -L "^${label}\$")" -gt 0 ] ||
      { echo "no test in ${dir} carries the label ${label}" >&2; return 1; }
  done
  [ "$(tests_with "$dir" -LE .)" -eq 0 ] ||
    { echo "tests in ${dir} without a label:" >&2; ctest --test-dir "$dir" -N -LE . >&2; return 1; }
  labels=$(IFS='|'; echo "$*")
  ctest --test-dir "$dir" --no-tests=error -L "^(${labels})\$" "${args[@]}"
}

# The tests of one label under valgrind, as one gtest run per executable:
# valgrind then starts once for each, not once for every test. Every test
# the label selects must have run.
memcheck_label() {  # DIR LABEL VALGRIND-OPTIONS...
  local dir=$1 label=$2 selected executable filter output status ran
  shift 2
  selected=$(ctest --test-dir "$dir" -N -V -L "^${label}\$" |
    sed -n 's/^.*Test command: \([^ ]*\) "--gtest_filter=\([^"]*\)".*$/\1 \2/p')
  [ -n "$selected" ] || { echo "no test in ${dir} carries the label ${label}" >&2; return 1; }
  for executable in $(cut -d' ' -f1 <<<"$selected" | sort -u); do
    filter=$(awk -v e="$executable" '$1 == e { print $2 }' <<<"$selected")
    status=0
    output=$(valgrind "$@" "$executable" --gtest_brief=1 \
      --gtest_filter="$(paste -sd: <<<"$filter")") || status=$?
    printf '%s\n' "$output"
    [ "$status" -eq 0 ] || return "$status"
    ran=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' <<<"$output")
    [ "$ran" = "$(wc -l <<<"$filter")" ] ||
      { echo "${executable}: ${ran:-no} tests passed of $(wc -l <<<"$filter")" >&2; return 1; }
  done
}

configure_clang() {  # DIR SANITIZERS [more cmake arguments]
  local dir=$1 sanitizers=$2
  shift 2
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON \
    -DTAMSEL_SANITIZE="$sanitizers" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

if wanted asan; then
  echo "=== AddressSanitizer + UndefinedBehaviorSanitizer"
  configure_clang build-asan address,undefined -DTAMSEL_GSTREAMER=ON
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_labels build-asan --output-on-failure -j "$jobs" -- library tool gstreamer
fi

if wanted tsan; then
  echo "=== ThreadSanitizer"
  configure_clang build-tsan thread
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_labels build-tsan --output-on-failure -j "$jobs" -- library tool
fi

if wanted memcheck; then
  echo "=== valgrind memcheck: error paths and the output destination"
  cmake --build build -j "$jobs" >/dev/null
  # somalloc=NONE: the test binary counts the heap with a malloc of its own,
  # which valgrind must replace as well.
  memcheck_label build memcheck --soname-synonyms=somalloc=NONE --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 -q
fi

# --- fuzzing
fuzzers=(encode frame y4m)
# Each input's buffers stay far below these (the frame target folds strides
# into a budget), so reaching one is a finding: the resident size of the
# whole process, and any one allocation.
fuzz_rss_mb=2048
fuzz_malloc_mb=256

# fuzz NAME SECONDS: one target from its seeds and the corpus it has grown.
fuzz() {
  local name=$1 seconds=$2 dir=build-fuzz/fuzzing/$1
  rm -rf "$dir/artifacts"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb="$fuzz_rss_mb" -malloc_limit_mb="$fuzz_malloc_mb" \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" "fuzz/corpus-$name" >"$dir/log" 2>&1
}

if wanted fuzz; then
  fuzz_seconds=${FUZZ_SECONDS:-20}
  echo "=== libFuzzer: ${fuzz_seconds} s, ${#fuzzers[@]} targets side by side"
  configure_clang build-fuzz fuzzer-no-link,address,undefined -DTAMSEL_BUILD_FUZZER=ON \
    -DTAMSEL_BUILD_TESTS=OFF -DTAMSEL_BUILD_TOOLS=OFF
  pids=()
  for fuzzer in "${fuzzers[@]}"; do
    fuzz "$fuzzer" "$fuzz_seconds" &
    pids+=($!)
  done
  found=0
  for i in "${!fuzzers[@]}"; do
    fuzzer=${fuzzers[$i]}
    log=build-fuzz/fuzzing/$fuzzer/log
    echo "--- ${fuzzer}_fuzzer ($log)"
    # A finding fails the stage; its last lines name the check or the fault,
    # and the input that caused it lies in build-fuzz/fuzzing/NAME/artifacts.
    if wait "${pids[$i]}"; then
      grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|DONE' "$log"
    else
      tail -n 40 "$log"
      found=1
    fi
  done
  [ "$found" -eq 0 ] || exit 1
fi
echo "robustness checks passed"
