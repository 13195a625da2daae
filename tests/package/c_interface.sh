# shellcheck shell=bash
# Sourced by run.sh and scripts/debian-packages.sh.
#
# check_c_interface SOURCE WORK RUNNER [LINK_OPTION...]: builds SOURCE's
# c_consumer.c in C99 against the tamsel that pkg-config finds, header alone,
# and cpp_reference.cpp against the same, runs both through the caller's
# RUNNER PROGRAM DIRECTORY (which checks where they take the library from),
# and fails unless they give the same streams, failures and log lines and
# every case not named refused-* gives a JPEG.
check_c_interface() {
  local source=$1 work=$2 runner=$3 log name
  shift 3
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Wextra -Werror -pedantic "$source/c_consumer.c" -o "$work/c-consumer" \
    $(pkg-config --cflags --libs tamsel-jpeg) "$@"
  # shellcheck disable=SC2046
  g++ -std=c++17 "$source/cpp_reference.cpp" -o "$work/cpp-reference" \
    $(pkg-config --cflags --libs tamsel-jpeg) "$@"
  mkdir "$work/from-c" "$work/from-cpp"
  "$runner" "$work/c-consumer" "$work/from-c"
  "$runner" "$work/cpp-reference" "$work/from-cpp"
  diff -r "$work/from-cpp" "$work/from-c" >&2 || fail "the C interface differs from the C++ call"
  for log in "$work"/from-c/*.log; do
    name=$(basename "$log" .log)
    case "$name" in refused-*) continue ;; esac
    test -s "$work/from-c/$name.jpg" || fail "no JPEG through the C interface for $name:" \
      "$(cat "$work/from-c/$name.failed")"
  done
}
