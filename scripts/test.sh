#!/usr/bin/env bash
# Runs every test: native (CTest), interface (Vitest), end to end (the real
# executable under Xvfb, driven through WebKitWebDriver).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

echo "== native tests"
(cd "$build" && ctest --output-on-failure --timeout 120 -j2) | tail -n 25

echo "== interface tests"
(cd ui && npx vitest run)

echo "== end-to-end tests"
(cd ui && BRIVET_E2E_BINARY="$build/brivet-e2e" BRIVET_E2E_ARTIFACTS="$build/test-artifacts" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  npx vitest run --config vitest.e2e.config.ts) 2> >(grep -v '^dbus-daemon' >&2)
