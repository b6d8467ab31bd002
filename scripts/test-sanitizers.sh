#!/usr/bin/env bash
# Runs the native tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan: the native tests only, no interface and no end-to-end build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

session_home=$(mktemp -d)
trap 'rm -rf "$session_home"' EXIT
mkdir -m 0700 "$session_home/run"
start_session_services='eval "$(printf %s brivet-tests | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null'
run_native_tests() { # build directory, ctest timeout
  (cd "$1" && XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" BRIVET_TEST_SECRET_SERVICE=1 \
    dbus-run-session -- sh -c "$start_session_services && exec ctest --output-on-failure --timeout $2 -j2") \
    2> >(grep -v '^dbus-daemon' >&2) | tail -n 25
}
echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# A build of its own holding the native tests only: the interface is not built
# again, and ccache shares what it can with the main build.
cmake -S . -B "$build/asan" -G Ninja -Wno-dev -DBRIVET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/asan" --target brivet_tests | tail -n 1
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/support/leak-suppressions.txt:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_native_tests "$build/asan" 300

