// What the workflow agent costs locally: run_workflow_agent for a Codex tool
// run from the call to its answer (checks, the compiled-in model catalog, the
// personal workspace, the process start of a stand-in agent), and a cancel
// from the call to the run's done event.
// Run: ./build/brivet_bench --benchmark_filter=WorkflowAgent

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent_runs/runner.hpp"
#include "agent_runs/workflow_agent.hpp"
#include "common/json.hpp"
#include "remote_runs/lifecycle.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::agent_runs {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times two moments in the life of a local agent run: the call that starts it, and a cancel up to
// its done event. Both benchmarks build a Bench, whose service callbacks answer at once with fixed
// values, take a request with a fresh run id from it, and poll the app's recorded events for the
// end of that run. The start benchmark stops its clock before this wait, while the cancel
// benchmark includes it. Both wait before the next iteration, so runs do not overlap.
const chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};

struct Bench {
    testing::TempHome home;
    testing::RecordingApp app;
    AgentRuns runs;
    chat_history::ChatJournal chat_journal;
    brivet_versions::Repositories repositories;
    // Built from chat_journal and repositories, so both must stay declared above it: members are
    // initialized in declaration order.
    std::shared_ptr<remote_runs::RemoteRuns> remote =
        std::make_shared<remote_runs::RemoteRuns>(remote_runs::default_services(chat_journal, repositories));
    WorkflowServices services;
    int next = 0;

    Bench() {
        fs::create_directories(home.dir / ".local/bin");
        // The directory has to be made first, as copy_file does not create it. The script lands
        // under the name codex, the tool that request() asks for.
        fs::copy_file(fs::path(BRIVET_SOURCE_DIR) / "tests/agent_runs/fakes/fake_agent.sh",
                      home.dir / ".local/bin/codex");
        home.env.unset("OPENAI_API_KEY").unset("CODEX_HOME");
        // The id and the tool here match the ones request() sends; change them together.
        services.current_brivet = [](const chat_history::ChatScope&, std::string_view) -> Result<Json> {
            return Json{{"id", "ada"}, {"tools", {{{"tool", "codex"}}}}};
        };
        services.working_target = [](const chat_history::ChatScope&,
                                     std::string_view) -> Result<std::optional<projects::WorkingTarget>> {
            return std::nullopt;
        };
        services.working_directory = [](const chat_history::ChatScope&,
                                        std::string_view) -> Result<std::optional<fs::path>> { return std::nullopt; };
        services.authorize = [](const brivet_usage::UsagePermit&, std::string_view, std::string_view) -> Result<void> {
            return {};
        };
        services.provider_keys = [](process::Command&, std::string_view) -> Result<void> { return {}; };
    }

    // The number goes up before use, so the first id is workflow-bench-1, and the same id goes
    // into the nested usage fields. Ids must not repeat within a Bench: done() searches events
    // from the start, and a reused id would match the end of an earlier run.
    WorkflowRequest request(const std::string& prompt) {
        std::string run_id = "workflow-bench-" + std::to_string(++next);
        return {run_id, "codex", prompt, {scope, "ada", run_id}, "tool", std::nullopt, std::nullopt, std::nullopt};
    }

    // Holds the lock for one scan only, so events can be recorded between polls. A payload without
    // runId yields an empty string, which equals no id from request().
    bool done(const std::string& run_id) {
        std::lock_guard lock(app.mutex);
        for (const auto& [name, payload] : app.events) {
            if (name == "chief-of-staff://done" && payload.value("runId", "") == run_id) return true;
        }
        return false;
    }
    void wait_done(const std::string& run_id) {
        while (!done(run_id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void BM_WorkflowAgentLocalStart(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        auto request = bench.request("say hello\n");
        // The request is built before the clock starts, so its strings are not part of the figure.
        auto started = Clock::now();
        auto answer = run_workflow_agent(bench.app, bench.runs, *bench.remote, bench.services, request);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        if (!answer) return state.SkipWithError(answer.error().sentence.c_str());
        bench.wait_done(request.run_id);
    }
}
BENCHMARK(BM_WorkflowAgentLocalStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_WorkflowAgentCancelToDone(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        // The prompt asks for a long sleep so that the run is still going when the cancel comes.
        auto request = bench.request("say started\nsleep 30\n");
        auto answer = run_workflow_agent(bench.app, bench.runs, *bench.remote, bench.services, request);
        if (!answer) return state.SkipWithError(answer.error().sentence.c_str());
        auto started = Clock::now();
        // The run is marked as cancelled before its local agent is stopped; if the mark fails, the
        // second call is not made.
        if (!bench.remote->mark_cancelled(request.run_id) || !cancel_local_agent(bench.runs, request.run_id)) {
            return state.SkipWithError("the cancel failed");
        }
        bench.wait_done(request.run_id);
        // Includes the polling in wait_done, so the figure can be about a millisecond above the
        // true time.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}
BENCHMARK(BM_WorkflowAgentCancelToDone)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::agent_runs
