#!/usr/bin/env bash
# Prints the bridge's round-trip figures and the shell's start-up and memory
# figures (not a test; nothing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cd ui && BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  npx vitest run --config vitest.e2e.config.ts e2e/bench.e2e.ts 2>/dev/null | grep -E '(bridge|shell) benchmark \{'
