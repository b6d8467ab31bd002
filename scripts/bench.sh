#!/usr/bin/env bash
# Prints the benchmark figures (not a test; nothing is asserted): the native
# stores (conversation journal, admission, version store, project store, reading
# a project source), then in the real
# window the bridge's round trips beside the bare WebKitGTK floor, the shell's
# start-up and memory, the cost of a streamed reply and the delivery of a
# coding agent's lines to the page, then the bridge's own native stages, and
# the interface's behavior-tree checks and reconciliation patches.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
# Other work on the machine moves these figures more than most changes do:
# run at raised priority where that is allowed.
priority=()
if nice -n -15 true 2>/dev/null; then priority=(nice -n -15); fi

# Interface logic measured in Node, outside the window: the figures are the mean and p75 in ms.
interface_bench() {
  echo "== $1"
  (cd ui && "${priority[@]}" npx vitest bench --run "$2" 2>/dev/null | grep -E '^ +(name|·) ')
}

native() {
  echo "== $1"
  "${priority[@]}" "$build/brivet_bench" --benchmark_filter="$2" --benchmark_counters_tabular=true 2>&1 |
    grep -v -E '^\*\*\*WARNING|^-+$'
}
native "conversation journal" 'BM_FirstAppend|BM_Append|BM_ReadMessages|JournalParse50k'
native "admission (reserve and settle, committed policy in git)" 'UsageAdmissionLimitsOnlyCommittedInGit'
native "version store" 'Versions'
native "project store (200 projects, 2,000 sources)" 'Projects'
native "project sources (a 50 MB transcript: first page, query page)" 'ProjectSource'

echo "== in the window: bridge, shell, streamed replies"
# A private Secret Service, as in the tests: the application reads provider keys through it.
session_home=$(mktemp -d)
trap 'rm -rf "$session_home"' EXIT
mkdir -m 0700 "$session_home/run"
start_session_services='eval "$(printf %s brivet-bench | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null'
(cd ui && "${priority[@]}" env XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" \
  BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" BRIVET_BENCH_FLOOR="$build/bridge_floor" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  sh -c "$start_session_services && exec npx vitest run --config vitest.e2e.config.ts e2e/bench.e2e.ts" 2>/dev/null |
  grep -E '^bridge|(bridge|shell|streaming|agent runs|conversation|behavior editor) benchmark [{[]' | sed 's/^bridge| //')

native "bridge stages (native)" '^BM_Bridge'
interface_bench "behavior trees (budgets: checks and text 5 ms, a 450-operation patch 20 ms)" src/workflow/behaviorTree.bench.ts
