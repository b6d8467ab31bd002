#!/usr/bin/env bash
# Runs the native tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan: the native tests only, no interface and no end-to-end build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

source scripts/test-session.sh
echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# A build of its own holding the native tests only: the interface is not built
# again. Its optimisation and debug flags are set by BRIVET_SANITIZE, and the
# build type None adds none (no NDEBUG: the assertions stay in).
cmake -S . -B "$build/asan" -G Ninja -Wno-dev -DBRIVET_SANITIZE=ON -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build/asan" --target brivet_tests | tail -n 1
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/support/leak-suppressions.txt:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_native_tests "$build/asan" 300 "$(nproc)"

