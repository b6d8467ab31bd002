// Timings of the version store with the real git: the operations a user
// waits for (a save, a history listing) and the sync that runs on every
// workspace refresh. Run: ./build/brivet_bench --benchmark_filter=Versions

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent_runs/executable_lookup.hpp"
#include "brivet_versions/repository.hpp"
#include "brivet_versions/store.hpp"
#include "brivet_versions/sync.hpp"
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

struct Bench {
    testing::TempHome home;
    Repositories repositories{[] { return search_path(); }};
    Scope scope{"https://api.example.test", "bench-workspace", "bench-user"};
    fs::path root = scope_root(scope).value();
    fs::path legacy = legacy_repository(scope).value();

    Record save_locked(const Json& value, const std::string& expected) {
        auto record = repositories.locked([&](const Git& git) {
            return save_resolved_profile(git, root, legacy, value, expected, "Bench save");
        });
        return record.value().value();
    }
};

void VersionsSaveUnchanged(benchmark::State& state) {
    Bench bench;
    auto record = bench.save_locked(configuration("ada", 0), "");
    for (auto _ : state) {
        auto again = bench.save_locked(configuration("ada", 0), record.revision);
        benchmark::DoNotOptimize(again);
    }
}
BENCHMARK(VersionsSaveUnchanged)->Unit(benchmark::kMillisecond)->Iterations(50);

void VersionsSaveChanged(benchmark::State& state) {
    Bench bench;
    auto record = bench.save_locked(configuration("ada", 0), "");
    int revision = 0;
    for (auto _ : state) record = bench.save_locked(configuration("ada", ++revision), record.revision);
}
BENCHMARK(VersionsSaveChanged)->Unit(benchmark::kMillisecond)->Iterations(50);

void VersionsHistoryOf200(benchmark::State& state) {
    Bench bench;
    auto record = bench.save_locked(configuration("ada", 0), "");
    for (int revision = 1; revision < 200; ++revision) record = bench.save_locked(configuration("ada", revision), record.revision);
    for (auto _ : state) {
        auto history = bench.repositories.locked(
            [&](const Git& git) { return history_entry(git, bench.root, bench.legacy, "ada"); });
        if (history.value().value().size() != 200) state.SkipWithError("wrong history length");
    }
}
BENCHMARK(VersionsHistoryOf200)->Unit(benchmark::kMillisecond)->Iterations(20);

void VersionsSyncOf50Unchanged(benchmark::State& state) {
    Bench bench;
    std::vector<Json> sent;
    for (int i = 0; i < 50; ++i) sent.push_back(configuration("brivet-" + std::to_string(i), 0));
    bench.repositories.locked([&](const Git& git) { return sync(git, bench.root, bench.legacy, sent); }).value().value();
    for (auto _ : state) {
        auto records =
            bench.repositories.locked([&](const Git& git) { return sync(git, bench.root, bench.legacy, sent); });
        if (records.value().value().size() != 50) state.SkipWithError("wrong number of Brivets");
    }
}
BENCHMARK(VersionsSyncOf50Unchanged)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace brivet::brivet_versions
