#!/usr/bin/env bash
# Prints the benchmark figures (not a test; nothing is asserted): the native
# stores (conversation journal, admission, version store, project store, reading
# a project source, Workspace Code jobs, saved remote runs), the local folder
# walk of folder suggestions, then in the real window the bridge's round trips beside the bare
# WebKitGTK floor, the shell's start-up and memory, the cost of a streamed reply
# (a paced one from its send to its completion, and the working pulse beside the
# floor's, beside an earlier build when BRIVET_BENCH_BEFORE names one)
# and the delivery of a coding agent's lines to the page, the window thread's
# longest hold for the page's heaviest calls, what opening a conversation whose
# reply is a hostile Markdown body costs the page, how soon a Workspace Code job's
# "running" event reaches the page, how soon a remote coding tool's line reaches
# the conversation, what a person feels in the window beside
# the floor doing the same page work, then the bridge's own native stages, and
# the interface's behavior-tree checks and reconciliation patches.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
# The benchmark programs are not part of the default build.
cmake --build "$build" --target bench_programs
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
# On the disk, where each whole-ledger write is flushed; beside it the floor of
# that durability alone: the same bytes written and flushed twice.
mkdir -p "$build/bench-tmp"
BRIVET_BENCH_DISK_DIR="$build/bench-tmp" native "admission on the disk (100 entries) beside two flushed writes" 'UsageOnDisk'
native "version store" 'Versions'
native "project store (200 projects, 2,000 sources)" 'Projects'
native "project sources (a 50 MB transcript: first page, query page)" 'ProjectSource'
native "folder suggestions (a local walk at its 16,000-entry bound)" 'FolderWalk'
native "Workspace Code jobs (clone of this repository, save, list of 100, owner message in 50,000 events, log tail)" \
  'ChiefJob'
native "workflow agent (a local tool run answered, a cancel to its done event)" 'WorkflowAgent'
native "saved remote runs (a 2 MiB reply and record, poll, a list of 1,000, a host line to the record over loopback ssh)" 'RemoteRuns'
native "self-update commands on the window thread (agent_workspace within 20 ms, debug_in_terminal within 1.5 s)" 'SelfUpdate'

# What the page parses before its first frame: the entry module and the stylesheet.
echo "== the page's entry module and stylesheet, bytes"
for file in "$build"/ui-dist/assets/index-*.js "$build"/ui-dist/assets/index-*.css; do
  printf '%-12s %9d\n' "${file##*.}" "$(stat -c %s "$file")"
done

echo "== in the window: bridge, shell, streamed replies"
# A private Secret Service, as in the tests: the application reads provider keys through it.
session_home=$(mktemp -d)
trap 'rm -rf "$session_home"' EXIT
mkdir -m 0700 "$session_home/run"
start_session_services='eval "$(printf %s brivet-bench | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null'
(cd ui && "${priority[@]}" env XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" \
  BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" BRIVET_BENCH_FLOOR="$build/bridge_floor" \
  BRIVET_BENCH_X_INPUT="$build/x_input" BRIVET_BENCH_BEFORE_BINARY="${BRIVET_BENCH_BEFORE:-}" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  sh -c "$start_session_services && exec npx vitest run --config vitest.e2e.config.ts e2e/bench.e2e.ts" 2>/dev/null |
  grep -E '^bridge|^long channel\| |(bridge|shell|streaming|agent runs|conversation|behavior editor) benchmark [{[]' |
  sed -e 's/^bridge| //' -e 's/^long channel| //')

# One window benchmark file: its heading, then the result lines it prints.
window_bench() {
  local heading=$1 file=$2 results=$3
  echo "== in the window: $heading"
  (cd ui && "${priority[@]}" env XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" \
    BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" \
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    sh -c "$start_session_services && exec npx vitest run --config vitest.e2e.config.ts $file" \
    2>/dev/null | grep -E "$results")
}

# The window thread's longest hold while the page reads a 90 MB conversation,
# deletes from it, appends a 1 MB message to it and previews a 16 MiB image.
window_bench "the window thread's longest hold" e2e/windowThread.e2e.ts '^window thread benchmark [{]'
# Workspace Code jobs: from the page's submit to the "running" event.
window_bench "Workspace Code jobs" e2e/chiefJobsBench.e2e.ts '^chief jobs benchmark [{]'
# A finished job's result message in the open conversation, from its "finished" event (goal 500 ms).
window_bench "a finished job's result in the conversation" e2e/supervisorBench.e2e.ts '^supervisor tools benchmark [{]'
# A line a Brivet's coding tool prints on the loopback SSH host, to the conversation (goal 4 s).
window_bench "a remote coding tool's line to the conversation" e2e/codingToolsBench.e2e.ts \
  '^coding tools benchmark [{]'
# The Chief of Staff panel while a run streams 2,000 lines a second (goals: each
# line on screen within 200 ms, no main-thread task over 50 ms).
window_bench "the Chief of Staff panel while a run streams" e2e/chiefPanelBench.e2e.ts '^chief panel benchmark [{]'
window_bench "hostile bodies: a conversation opened on one, and one streamed in (goal: no hold over 200 ms)" e2e/markdownBench.e2e.ts \
  '^markdown benchmark [{[]'
# The projects view of 50 projects with 20 links each once the store has answered (goal 150 ms),
# the native calls the project prompt adds to a turn (goal 30 ms), and "!" to the first folder
# suggestion (goal 250 ms with the listing cached); beside an earlier build when BRIVET_BENCH_BEFORE names one.
BRIVET_BENCH_BEFORE_BINARY="${BRIVET_BENCH_BEFORE:-}" window_bench "projects" e2e/projectsBench.e2e.ts '^projects benchmark [{]'

# What a person feels in the window (opening a long channel, streamed
# replies, memory, start-up, scrolling, typing, admission), beside each goal
# and the bare WebKitGTK floor doing the same page work (bridge_floor page),
# launches taking turns; beside an earlier build too when BRIVET_BENCH_BEFORE
# names its brivet-e2e. The homes lie on the disk, as a person's do. The
# session bus offers no desktop portal: under Xvfb the portal, once a window
# has woken it, stalls the X server for every later window for tenths of a
# second at a time, which no desktop of a person does.
page_figures() {
  echo "== in the window: what a person feels (page figures beside the floor)"
  local disk_tmp="$build/bench-tmp" x_input="" services="$session_home/services"
  mkdir -p "$disk_tmp" "$services"
  if [[ -x $build/x_input ]]; then x_input="$build/x_input"; fi
  for service in /usr/share/dbus-1/services/*.service; do
    case $(basename "$service") in
    org.freedesktop.portal.* | org.freedesktop.impl.portal.*) ;;
    *) ln -sf "$service" "$services/" ;;
    esac
  done
  cat >"$session_home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  (cd ui && "${priority[@]}" env TMPDIR="$disk_tmp" XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" \
    BRIVET_BENCH=1 BRIVET_E2E_BINARY="$build/brivet-e2e" BRIVET_BENCH_FLOOR="$build/bridge_floor" \
    BRIVET_BENCH_X_INPUT="$x_input" BRIVET_BENCH_BEFORE_BINARY="${BRIVET_BENCH_BEFORE:-}" \
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session --config-file="$session_home/bus.conf" -- \
    sh -c "$start_session_services && exec npx vitest run --config vitest.e2e.config.ts e2e/bench_page.e2e.ts" 2>/dev/null |
    grep '^page| ' | sed 's/^page| //')
}
page_figures

native "bridge stages (native)" '^BM_Bridge'
interface_bench "agent output lines (budget: 20,000 lines in 1 s)" src/areas/behaviour/coding/agentStream.bench.ts
interface_bench "the conversation view on a change of 5,000 messages (budget: far under a 16 ms frame)" \
  src/screens/conversation/conversationView.bench.ts
interface_bench "behavior trees (budgets: checks and text 5 ms, a 450-operation patch 20 ms)" src/areas/behaviour/workflow/behaviorTree.bench.ts
interface_bench "projects view in jsdom (the window's budget: 150 ms) and folder suggestions merged" src/screens/projects/projects.bench.tsx
