#!/usr/bin/env bash
# Prints the bridge's round-trip figures and the cost of a streamed reply in
# the real window (not a test; nothing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
# A private Secret Service, as in the tests: the application reads provider keys through it.
session_home=$(mktemp -d)
trap 'rm -rf "$session_home"' EXIT
mkdir -m 0700 "$session_home/run"
start_session_services='eval "$(printf %s brivet-bench | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null'
cd ui && XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" \
  BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  sh -c "$start_session_services && exec npx vitest run --config vitest.e2e.config.ts e2e/bench.e2e.ts" 2>/dev/null |
  grep -E '(bridge|streaming) benchmark [{[]'
