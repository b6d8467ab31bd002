#!/usr/bin/env bash
# Prints the benchmark figures (not a test; nothing is asserted): the native
# stores (conversation journal, admission, version store), then the bridge's
# round trips and the shell's start-up and memory in the real window.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

native() {
  echo "== $1"
  "$build/brivet_bench" --benchmark_filter="$2" 2>&1 | grep -v -E '^\*\*\*WARNING|^-+$'
}
native "conversation journal" 'BM_FirstAppend|BM_Append|BM_ReadMessages|JournalParse50k'
native "admission (reserve and settle, committed policy in git)" 'UsageAdmissionLimitsOnlyCommittedInGit'
native "version store" 'Versions'

echo "== bridge"
cd ui && BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  npx vitest run --config vitest.e2e.config.ts e2e/bench.e2e.ts 2>/dev/null | grep -E '(bridge|shell) benchmark \{'
