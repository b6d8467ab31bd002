#!/usr/bin/env bash
# Prints the bridge's round-trip figures beside the bare WebKitGTK floor, and
# the bridge's own native stages (not a test; nothing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
# Other work on the machine moves these figures more than most changes do:
# run at raised priority where that is allowed.
priority=()
if nice -n -15 true 2>/dev/null; then priority=(nice -n -15); fi
(cd ui && "${priority[@]}" env BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" BRIVET_BENCH_FLOOR="$build/bridge_floor" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  npx vitest run --config vitest.e2e.config.ts e2e/bench.e2e.ts 2>/dev/null | grep '^bridge' | sed 's/^bridge| //')
if [ -x "$build/brivet_bench" ]; then
  "${priority[@]}" "$build/brivet_bench" --benchmark_filter='^BM_Bridge' --benchmark_counters_tabular=true
fi
