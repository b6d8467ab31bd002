// read_project_source over a 50 MB Codex transcript, through the command
// table: the first page (two revision passes over the whole file plus one
// page of records) and a query page (the same, with every record of the
// 2 MiB window lower-cased and searched, most of them without a match).
// Run: ./build/brivet_bench --benchmark_filter=ProjectSource

#include <benchmark/benchmark.h>

#include "projects/source_fixture.hpp"

namespace brivet::projects {
namespace {

struct TranscriptBench {
    fixtures::SourceWorld world;
    std::string link;

    TranscriptBench() {
        std::string bytes = fixtures::codex_header(world.session_id);
        std::string filler;
        while (filler.size() < 1500) filler += "Die Grüße der Straße, déjà vu, ΣΊΣΥΦΟΣ — the build is green. ";
        for (int i = 0; bytes.size() < 50'000'000; ++i) {
            std::string text = filler + " turn " + std::to_string(i) + (i % 500 == 499 ? " Deployment WINDOW" : "");
            bytes += fixtures::codex_item(i % 2 ? "assistant" : "user", text);
        }
        link = world.link_session(bytes);
    }

    void call(benchmark::State& state, const Json& arguments) {
        auto text = world.answer("read_project_source", arguments);
        if (text.empty() || text.front() != '{') state.SkipWithError(text.c_str());
        benchmark::DoNotOptimize(text);
    }
};

void BM_ProjectSourceFirstPage50MB(benchmark::State& state) {
    TranscriptBench bench;
    Json arguments = bench.world.read(bench.link);
    for (auto _ : state) bench.call(state, arguments);
}
BENCHMARK(BM_ProjectSourceFirstPage50MB)->Unit(benchmark::kMillisecond);

void BM_ProjectSourceQueryPage50MB(benchmark::State& state) {
    TranscriptBench bench;
    Json arguments = bench.world.read(bench.link, {{"query", "deployment window"}});
    for (auto _ : state) bench.call(state, arguments);
}
BENCHMARK(BM_ProjectSourceQueryPage50MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::projects
