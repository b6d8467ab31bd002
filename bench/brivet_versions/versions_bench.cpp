// Timings of the version store with the real git: the operations a user
// waits for (a save, a history listing) and the sync that runs on every
// workspace refresh, each with the git processes it starts and the flushes to
// disk they make (counters git_processes and flushes, per operation).
//
// The store answers from what it remembers while a repository's references
// are unchanged; a reference file changed within the last clock tick cannot
// vouch for that yet. Saves a person makes are further apart than that, so
// the benchmarks leave a tick between them, outside the timing.
// Run: ./build/brivet_bench --benchmark_filter=Versions

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "brivet_versions/repository.hpp"
#include "brivet_versions/store.hpp"
#include "brivet_versions/sync.hpp"
#include "platform/executable_lookup.hpp"
#include "support/counting_git.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_versions {
namespace {

Json configuration(const std::string& id, int revision) {
    return {{"id", id},
            {"kind", "brivet"},
            {"systemPrompt", "You keep the release notes of the team tidy and short."},
            {"displayName", "Brivet " + id},
            {"soul", "openrouter/some-model"},
            {"fallbacks", {"a/one", "b/two"}},
            {"contextMessages", 50},
            {"revision", revision}};
}

void let_times_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

struct Bench {
    testing::TempHome home;
    bench::CountingGit counting;
    Repositories timed{[] { return search_path(); }};
    Repositories counted{[this] { return counting.search_path(); }};
    Scope scope{"bench-workspace", "bench-user", "https://api.example.test"};
    fs::path root = scope_root(scope).value();
    fs::path legacy = legacy_repository(scope).value();
    std::string revision;

    void save(Repositories& store, const Json& value) {
        auto record = store.locked(
            [&](const Git& git) { return save_resolved_profile(git, root, legacy, value, revision, "Bench save"); });
        revision = record.value().value().revision;
    }

    std::vector<Record> sync_all(Repositories& store, const std::vector<Json>& sent) {
        return store.locked([&](const Git& git) { return sync(git, root, legacy, sent); }).value().value();
    }

    // Runs the operation `times` times through the counting git and reports
    // its cost per operation.
    template <class Operation>
    void count(benchmark::State& state, int times, Operation operation) {
        counting.take(1);
        for (int i = 0; i < times; ++i) operation(counted);
        auto counts = counting.take(times);
        state.counters["git_processes"] = counts.processes;
        state.counters["flushes"] = counts.flushes;
    }
};

void VersionsSaveUnchanged(benchmark::State& state) {
    Bench bench;
    bench.save(bench.timed, configuration("ada", 0));
    let_times_settle();
    bench.save(bench.counted, configuration("ada", 0));  // what each store remembers
    bench.count(state, 5, [&](Repositories& store) { bench.save(store, configuration("ada", 0)); });
    bench.save(bench.timed, configuration("ada", 0));
    for (auto _ : state) bench.save(bench.timed, configuration("ada", 0));
}
BENCHMARK(VersionsSaveUnchanged)->Unit(benchmark::kMillisecond)->Iterations(50);

void VersionsSaveChanged(benchmark::State& state) {
    Bench bench;
    int revision = 0;
    bench.save(bench.timed, configuration("ada", revision));
    let_times_settle();
    bench.save(bench.counted, configuration("ada", revision));
    bench.save(bench.timed, configuration("ada", revision));
    bench.count(state, 5, [&](Repositories& store) {
        let_times_settle();
        bench.save(store, configuration("ada", ++revision));
    });
    let_times_settle();
    bench.save(bench.timed, configuration("ada", revision));
    for (auto _ : state) {
        state.PauseTiming();
        let_times_settle();
        state.ResumeTiming();
        bench.save(bench.timed, configuration("ada", ++revision));
    }
}
BENCHMARK(VersionsSaveChanged)->Unit(benchmark::kMillisecond)->Iterations(50);

void VersionsHistoryOf200(benchmark::State& state) {
    Bench bench;
    Git git = bench.timed.git();
    auto record = save_resolved_profile(git, bench.root, bench.legacy, configuration("ada", 0), "", "Bench").value();
    for (int revision = 1; revision < 200; ++revision) {
        record = save(git, bench.root / hash("ada"), configuration("ada", revision), record.revision, "Bench").value();
    }
    let_times_settle();
    auto history = [&](Repositories& store) {
        return store.locked([&](const Git& git) { return history_entry(git, bench.root, bench.legacy, "ada"); })
            .value()
            .value();
    };
    history(bench.counted);
    bench.count(state, 3, history);
    history(bench.timed);
    for (auto _ : state) {
        if (history(bench.timed).size() != 200) state.SkipWithError("wrong history length");
    }
}
BENCHMARK(VersionsHistoryOf200)->Unit(benchmark::kMillisecond)->Iterations(20);

std::vector<Json> fifty_brivets() {
    std::vector<Json> sent;
    for (int i = 0; i < 50; ++i) sent.push_back(configuration("brivet-" + std::to_string(i), 0));
    return sent;
}

void VersionsSyncOf50Unchanged(benchmark::State& state) {
    Bench bench;
    auto sent = fifty_brivets();
    bench.sync_all(bench.timed, sent);
    let_times_settle();
    bench.sync_all(bench.counted, sent);
    bench.count(state, 3, [&](Repositories& store) { bench.sync_all(store, sent); });
    bench.sync_all(bench.timed, sent);
    for (auto _ : state) {
        if (bench.sync_all(bench.timed, sent).size() != 50) state.SkipWithError("wrong number of Brivets");
    }
}
BENCHMARK(VersionsSyncOf50Unchanged)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first sync after start-up: nothing remembered yet.
void VersionsSyncOf50FirstAfterStart(benchmark::State& state) {
    Bench bench;
    auto sent = fifty_brivets();
    bench.sync_all(bench.timed, sent);
    let_times_settle();
    bench.count(state, 1, [&](Repositories& store) { bench.sync_all(store, sent); });
    for (auto _ : state) {
        Repositories started_now([] { return search_path(); });
        if (bench.sync_all(started_now, sent).size() != 50) state.SkipWithError("wrong number of Brivets");
    }
}
BENCHMARK(VersionsSyncOf50FirstAfterStart)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brivet::brivet_versions
