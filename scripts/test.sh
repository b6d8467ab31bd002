#!/usr/bin/env bash
# Runs every test: native (CTest), the interface's type, lint and format
# checks, interface (Vitest), end to end (the real executable under Xvfb,
# driven through WebKitWebDriver).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

# Each stage's wall time, printed when the next one starts and at the end.
stage_name=''
stage_started=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then echo "-- $stage_name: $((SECONDS - stage_started)) s"; fi
  stage_name=$1
  stage_started=$SECONDS
  [ -z "$1" ] || echo "== $1"
}
trap 'stage ""' EXIT

stage "native format (clang-format)"
git ls-files -z 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' 'fuzz/*.cpp' 'tools/*.cpp' |
  xargs -0 clang-format --dry-run -Werror

# The native tests run once, in their sanitized build (the normal build holds
# the application and its end-to-end executable; the native tests are built
# there only on request). That build compiles for a quarter of an hour on two
# cores, while the end-to-end tests mostly wait on the window: it runs in the
# background at the lowest priority, so the stages here keep the processor they
# ask for, and its tests run last. It gets a process group of its own (job
# control, to stop it whole) but stays in this session: where the kernel groups
# a session's processes for scheduling, a new session would compete as an
# equal of this one whatever its niceness.
mkdir -p "$build"
# The idle scheduling class, where the system allows it, runs the build only on
# a processor nobody else wants: at nice 19 alone it still delayed every wake-up
# of the window tests by a compiler's time slice.
idle=(nice -n 19)
if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0 nice -n 19); fi
set -m
"${idle[@]}" scripts/test-sanitizers.sh "$build" build >"$build/sanitized-build.out" 2>&1 &
sanitized_build=$!
set +m
source scripts/test-session.sh
# The session's own exit trap replaced the stage timer's: keep both, and stop
# the background build when a stage fails.
trap 'stage ""; kill -- -"$sanitized_build" 2>/dev/null || true; rm -rf "$session_home"' EXIT

stage "interface checks (types, lint, format, import layers)"
# The type check reuses what the build's check of the interface learnt (the
# test files included), so only files changed since are checked again.
(cd ui && npx tsc --noEmit --incremental --tsBuildInfoFile "$build/ui-typecheck.tsbuildinfo" -p tsconfig.json &&
  npx eslint --max-warnings 0 . && npx prettier --check . >/dev/null && node scripts/checkImports.js)

stage "end-to-end tests"
# Two files at a time where there are processors for them (with two, each file
# takes twice as long and nothing is gained). Each worker gets a desktop session
# of its own (ui/e2e/support/windowSessions.ts): an X display, a session bus
# with a private Secret Service (the application reads provider keys through
# it, and without one the bus would start a keyring in the real home) and a
# directory for the command socket.
e2e_workers=1
if [ "$(nproc)" -ge 4 ]; then e2e_workers=2; fi
(cd ui && XDG_DATA_HOME="$session_home/data" XDG_RUNTIME_DIR="$session_home/run" BRIVET_E2E_WORKERS=$e2e_workers \
  BRIVET_E2E_BINARY="$build/brivet-e2e" BRIVET_E2E_ARTIFACTS="$build/test-artifacts" \
  npx vitest run --config vitest.e2e.config.ts)

stage "interface tests"
(cd ui && npx vitest run)

stage "fuzz targets (clang build, short run over the seed corpus)"
# clang 19 and up compile std::expected from g++ 12's library, which the readers return.
if command -v clang++-19 >/dev/null 2>&1; then
  cmake -S . -B "$build/fuzz" -G Ninja -DBRIVET_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null
  cmake --build "$build/fuzz" | tail -n 1
  for target in usage_rule:brivet_usage/corpus chief_job:chief_jobs/job_corpus attempt_process:chief_jobs/process_corpus \
    remote_listing:directory_autocomplete/listing_corpus run_record:remote_runs/record_corpus \
    host_reply:remote_runs/reply_corpus; do
    # New inputs go to the scratch directory given first, never into the repository.
    scratch=$(mktemp -d)
    printf '%s: ' "${target%%:*}"
    "$build/fuzz/fuzz/${target%%:*}_fuzzer" -runs=5000 -max_len=16000 -timeout=5 -rss_limit_mb=1024 \
      "$scratch" "fuzz/${target#*:}" 2>&1 | tail -n 1
    rm -rf "$scratch"
  done
else
  echo "clang++-19 not found: fuzz targets skipped"
fi

stage "native tests (sanitized build)"
if ! wait "$sanitized_build"; then
  echo "The sanitized build failed:"
  cat "$build/sanitized-build.out"
  exit 1
fi
cat "$build/sanitized-build.out"
scripts/test-sanitizers.sh "$build" run
