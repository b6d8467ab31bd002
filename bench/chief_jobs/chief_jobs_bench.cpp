// What Workspace Code jobs cost: cloning this repository into a checkout the
// way an attempt does (clone, detach at the base), saving a job (temporary
// file, data sync, rename, directory sync), list_chief_jobs over 100 jobs
// through the command table, the owner-message lookup in a 50,000-event
// journal (cold: the journal is read and replayed whole; warm: kept parsed
// between calls), and the diagnostics tail of a 1 MB error log.
// Run: ./build/brivet_bench --benchmark_filter=ChiefJob

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "agent_runs/agent_runs.hpp"
#include "chat_history/fixtures.hpp"
#include "chief_jobs/checks.hpp"
#include "chief_jobs/commands.hpp"
#include "chief_jobs/diagnostics.hpp"
#include "chief_jobs/launch_profiles.hpp"
#include "chief_jobs/queue.hpp"
#include "chief_jobs/store.hpp"
#include "common/json.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "platform/paths.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chief_jobs {
namespace {

namespace fs = std::filesystem;

// The number goes into the message name that both the id and the source id are made from, so jobs
// with different numbers can be told apart while they share one scope and conversation.
Job typical_job(int n) {
    Job job;
    job.id = job_id_for("message-" + std::to_string(n));
    job.scope = testing::test_scope();
    job.conversation_id = "conversation-1";
    job.source_id = "message-" + std::to_string(n);
    job.chief_id = "brivet-chief";
    job.task = "Fix the failing build of the settings page and add a focused test.";
    // Ten recent messages of up to 500 characters, as the interface sends them.
    job.context = "[";
    for (int i = 0; i < 10; ++i) {
        // The comma goes before each entry but the first, which keeps the list valid JSON. One
        // entry is 431 characters, 400 of them body, so ten entries with nine commas and two
        // brackets come to 4,321.
        job.context += std::string(i ? "," : "") + R"({"senderId":"user-1","body":")" + std::string(400, 'w') + "\"}";
    }
    job.context += "]";
    job.status = Status::Failed;
    job.base = std::string(40, 'a');
    job.result = "Workspace Code did not finish successfully (exit 1).";
    return job;
}

void BM_ChiefJobCloneThisRepository(benchmark::State& state) {
    testing::TempDir dir;
    const fs::path source = BRIVET_SOURCE_DIR;
    // Resolved once, before the timed loop, so that each attempt detaches at the same commit. The
    // "^{commit}" suffix makes git fail unless HEAD leads to a commit.
    auto base = git(source, {"rev-parse", "--verify", "HEAD^{commit}"});
    if (!base) return state.SkipWithError(base.error().sentence.c_str());
    while (!base->empty() && base->back() == '\n') base->pop_back();
    int n = 0;
    for (auto _ : state) {
        // Git refuses to clone into a folder that exists and is not empty, so the counter gives
        // each iteration its own folder.
        auto checkout = dir / ("attempt-" + std::to_string(++n));
        // "--no-local" makes git send the objects through its normal transport instead of
        // hard-linking them from the source on the same disk. "--no-checkout" leaves the working
        // tree empty, so the files are written just once, by the detached checkout below.
        auto cloned = git(source, {"clone", "--no-local", "--no-checkout", "--", source.string(), checkout.string()});
        if (!cloned) return state.SkipWithError(cloned.error().sentence.c_str());
        if (!git(checkout, {"remote", "remove", "origin"}) || !git(checkout, {"checkout", "--detach", *base})) {
            return state.SkipWithError("the checkout could not be prepared");
        }
    }
}
BENCHMARK(BM_ChiefJobCloneThisRepository)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ChiefJobSave(benchmark::State& state) {
    testing::TempHome home;
    auto file = path(directory(testing::test_scope(), "conversation-1").value(), typical_job(0).id).value();
    Job job = typical_job(0);
    for (auto _ : state) {
        // The attempt runs through 1 to 5 and wraps (4 gives 5, 5 gives 1), so successive saves
        // differ while the number stays one digit long.
        job.attempt = job.attempt % 5 + 1;
        if (!save(file, job)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_ChiefJobSave)->Unit(benchmark::kMillisecond);

void BM_ChiefJobList100Jobs(benchmark::State& state) {
    testing::TempHome home;
    auto folder = directory(testing::test_scope(), "conversation-1").value();
    for (int n = 0; n < 100; ++n) {
        Job job = typical_job(n);
        if (!save(path(folder, job.id).value(), job)) return state.SkipWithError("seeding failed");
    }
    CommandTable table;
    chat_history::ChatJournal chat_journal;
    register_commands(table, std::make_shared<ChiefJobs>(chat_journal));
    testing::RecordingApp app;
    ModuleState modules;
    modules.manage<AgentRuns>();
    const auto& scope = testing::test_scope();
    Json arguments = {
        {"scope", {{"workspaceId", scope.workspace_id}, {"userId", scope.user_id}, {"apiOrigin", scope.api_origin}}},
        {"conversationId", "conversation-1"}};
    // Looked up outside the loop: the timing covers building the call and running it, not the
    // search in the table.
    const CommandSpec* spec = table.find("list_chief_jobs");
    for (auto _ : state) {
        auto call = testing::make_call("list_chief_jobs", arguments, std::make_shared<testing::Answers>());
        CommandContext context{app, modules};
        auto listed = run_command(*spec, call, context);
        // The size check keeps a listing that dropped some of the seeded records from passing as a
        // fast one.
        if (!listed || listed->size() != 100) state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_ChiefJobList100Jobs)->Unit(benchmark::kMillisecond);

void BM_ChiefJobOwnerMessage50kEvents(benchmark::State& state) {
    testing::TempHome home;
    const bool cold = state.range(0) == 1;
    std::string journal;
    for (int i = 0; i < 50'000; ++i) {
        // The second argument repeats after 3,600 messages (m3600 gets 0, as m0 does), but the
        // message and event ids stay unique.
        auto m = testing::message("m" + std::to_string(i), i % 3600, "conversation-1");
        m.sender_id = testing::test_scope().user_id;
        m.body = "Message " + std::to_string(i) + ": " + std::string(280, 'p');
        journal += testing::line_of(testing::event("e" + std::to_string(i), m)) + "\n";
    }
    auto file = testing::journal_file(*paths::data_dir(), "conversation-1");
    testing::write_file(file, journal);
    // Takes each folder from the journal's own up to, but not including, the data directory, and
    // leaves it open to the owner alone. The loop ends only because the journal lies below the
    // data directory; a file elsewhere would climb to the root and stay there.
    for (auto dir = file.parent_path(); dir != *paths::data_dir(); dir = dir.parent_path()) ::chmod(dir.c_str(), 0700);
    ::chmod(file.c_str(), 0600);
    int touched = 0;
    chat_history::ChatJournal chat_journal;
    for (auto _ : state) {
        if (cold) {
            // Setting the file time is preparation, so the clock stands still until the lookup.
            state.PauseTiming();
            // A new modification time: the journal is read and replayed again.
            struct utimbuf times {
                // Braced values are evaluated left to right, so the increment comes first and both
                // times agree: 1,700,000,001 in the first cold iteration. Whole-second steps are
                // needed because this structure holds no fractions.
                1'700'000'000 + ++touched, 1'700'000'000 + touched
            };
            ::utime(file.c_str(), &times);
            state.ResumeTiming();
        }
        if (!owner_message(chat_journal, testing::test_scope(), "conversation-1", "m49998"))
            return state.SkipWithError("lookup failed");
    }
}
BENCHMARK(BM_ChiefJobOwnerMessage50kEvents)
    ->ArgName("cold")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_ChiefJobDiagnostics1MbLog(benchmark::State& state) {
    testing::TempDir dir;
    Job job = typical_job(0);
    auto file = dir / (job.id + ".json");
    auto attempt = attempt_paths(file, 1);
    job.attempt = 1;
    job.checkout = attempt.checkout;
    std::string log;
    // Each line names the offset at which it starts: the first says 0 and is 54 bytes long, so the
    // second says 54. The loop stops at the first line end at or past 1,000,000 bytes.
    while (log.size() < 1'000'000)
        log += "warning: something in the build went sideways, line " + std::to_string(log.size()) + "\n";
    testing::write_file(attempt.error_log, log);
    for (auto _ : state) {
        // Three things must hold: the call succeeded, it found a log, and it marked the text as
        // cut.
        auto tail = diagnostics(file, job);
        if (!tail || !*tail || !(*tail)->truncated) state.SkipWithError("diagnostics failed");
    }
}
BENCHMARK(BM_ChiefJobDiagnostics1MbLog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::chief_jobs
