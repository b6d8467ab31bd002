#!/usr/bin/env bash
# Builds and runs the native tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan: the native tests only, no interface
# and no end-to-end build).
#   scripts/test-sanitizers.sh [BUILD_DIR] [build|run]
# With no second argument it builds, then runs; `build` or `run` does one half
# (scripts/test.sh builds in the background while other stages run).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
step=${2:-all}

if [ "$step" != run ]; then
  # A build of its own holding the native tests only: the interface is not
  # built again. Its optimisation and debug flags are set by BRIVET_SANITIZE,
  # and the build type None adds none (no NDEBUG: the assertions stay in).
  # Batches of 32 files: the test files share their heavy headers, and twice
  # the batch takes an eighth less processor time to compile.
  cmake -S . -B "$build/asan" -G Ninja -Wno-dev -DBRIVET_SANITIZE=ON -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=32 >/dev/null
  # The whole log is kept for a failed build; a good one shows its last line.
  if ! cmake --build "$build/asan" --target brivet_tests >"$build/asan/build.log" 2>&1; then
    tail -n 80 "$build/asan/build.log"
    exit 1
  fi
  tail -n 1 "$build/asan/build.log"
fi

if [ "$step" != build ]; then
  source scripts/test-session.sh
  echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/support/leak-suppressions.txt:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_native_tests "$build/asan" 300 "$(nproc)"
fi
