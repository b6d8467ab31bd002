// Saved remote runs: applying a 2 MiB host reply, reading and saving a 2 MiB
// record, remote_run_poll and remote_runs_list over 1,000 records through the
// command table, and how long a line printed on the host takes to reach the
// saved record over a loopback sshd (the monitor asks every 2 s), with the
// threads a finished run leaves behind.
// Run: ./build/brivet_bench --benchmark_filter=RemoteRuns

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "common/json.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "remote_runs/output.hpp"
#include "remote_runs/remote_runs.hpp"
#include "remote_workspaces/loopback_sshd.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"

namespace brivet::remote_runs {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The seeded records are saved under this scope and the commands' JSON scope is built from it, so
// both sides address the same records.
const chat_history::ChatScope scope{"bench-workspace", "bench-user", "https://api.example.test"};

// Builds a run that counts as started on the host, with equal creation and update times. The
// conversation id matters to the list bench, which asks for "conversation-1".
SavedRun run_of(std::string run_id, std::string status, std::uint64_t created_at) {
    SavedRun run;
    run.view.run_id = std::move(run_id);
    run.view.brivet_id = "ada";
    run.view.context = RemoteRunContext{"conversation-1", "m1", "r1", std::nullopt};
    run.view.host = "devbox";
    run.view.path = "/srv/repo";
    run.view.agent = "codex";
    run.view.status = std::move(status);
    run.view.output = "The tests pass again.";
    run.view.created_at = created_at;
    run.view.updated_at = created_at;
    run.scope = scope;
    run.directory_id = Uuid::random_v4();
    run.prompt = "Fix the failing test.";
    run.start_attempted = run.remote_started = true;
    return run;
}

// A random part in each id keeps records apart, since the record's path is derived from the run
// id.
std::string new_run_id() { return "workflow-" + Uuid::random_v4().text(); }

// A run at the record limit: the longest output it keeps, the rest prompt.
SavedRun largest_run() {
    auto run = run_of(new_run_id(), "completed", 1);
    run.view.output = std::string(100'000, 'o');
    run.stderr_text = std::string(4'000, 'e');
    run.prompt.clear();
    // The prompt is emptied before the record is encoded, so the measured size is that of all the
    // rest, and the prompt fills what remains. If the limit were 2,097,152 bytes and the rest took
    // 105,000, it would get 1,992,152 letters. Plain letters need no escaping, so each adds one
    // byte. The rest must stay below the limit, or the unsigned subtraction wraps around.
    run.prompt = std::string(record_size_limit - encode_record(run).size(), 'p');
    return run;
}

void BM_RemoteRunsApply2MiBReply(benchmark::State& state) {
    remote_workspaces::RemoteRunPoll poll;
    auto base = run_of(new_run_id(), "running", 1);
    poll.run_id = base.view.run_id;
    poll.status = "running";
    std::size_t bytes = 0;
    for (int i = 0; bytes < 2 * 1024 * 1024; ++i) {
        Json event = i % 3 == 0 ? Json{{"type", "item.started"}, {"item", {{"type", "command_execution"}}}}
                                : Json{{"type", "item.completed"},
                                       {"item", {{"type", "agent_message"}, {"text", std::string(200, 'a' + i % 26)}}}};
        poll.lines.push_back({i % 10 == 0 ? "stderr" : "stdout", event.dump()});
        // The 40 added for each line makes the loop stop before the texts alone reach 2 MiB.
        bytes += poll.lines.back().text.size() + 40;
    }
    poll.cursor = bytes;
    for (auto _ : state) {
        // apply_reply changes the run it is given, so each iteration starts from a fresh copy;
        // otherwise later rounds would apply the reply to a run that already holds it. The copy is
        // part of the measured time.
        auto run = base;
        auto applied = apply_reply(run, poll);
        if (!applied) state.SkipWithError(applied.error().sentence.c_str());
        benchmark::DoNotOptimize(run);
    }
    state.counters["lines"] = static_cast<double>(poll.lines.size());
}
BENCHMARK(BM_RemoteRunsApply2MiBReply)->Unit(benchmark::kMillisecond);

void BM_RemoteRunsSave2MiBRecord(benchmark::State& state) {
    testing::TempHome home;
    auto run = largest_run();
    auto path = *record_path(home.dir / "data", scope, run.view.run_id);
    for (auto _ : state) {
        if (!save_record(path, run)) state.SkipWithError("could not save");
    }
}
BENCHMARK(BM_RemoteRunsSave2MiBRecord)->Unit(benchmark::kMillisecond);

void BM_RemoteRunsRead2MiBRecord(benchmark::State& state) {
    testing::TempHome home;
    auto run = largest_run();
    auto path = *record_path(home.dir / "data", scope, run.view.run_id);
    if (!save_record(path, run)) state.SkipWithError("could not save");
    for (auto _ : state) {
        auto read = read_record(path);
        if (!read) state.SkipWithError(read.error().sentence.c_str());
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_RemoteRunsRead2MiBRecord)->Unit(benchmark::kMillisecond);

// Finished runs only: the commands start no monitor.
struct Commands {
    testing::TempHome home;
    testing::CommandRunner runner;
    chat_history::ChatJournal chat_journal;
    brivet_versions::Repositories repositories;
    // Members are initialised in the order they are declared, so the journal and the repositories
    // must stay above this line, which uses both.
    std::shared_ptr<RemoteRuns> runs = std::make_shared<RemoteRuns>(default_services(chat_journal, repositories));
    Json scope_json = {{"workspaceId", scope.workspace_id}, {"userId", scope.user_id}, {"apiOrigin", scope.api_origin}};

    explicit Commands(int records) {
        register_commands(runner.table, runs);
        for (int i = 0; i < records; ++i) {
            // Creation times rise by one from 1,000, which gives the records a definite order from
            // oldest to newest. Even records failed and odd ones completed.
            auto run = run_of(new_run_id(), i % 2 ? "completed" : "failed", 1'000 + static_cast<std::uint64_t>(i));
            if (!save_record(*record_path(*paths::data_dir(), scope, run.view.run_id), run)) {
                throw std::runtime_error("could not seed the runs");
            }
            last = run.view.run_id;
        }
    }
    // The id of the newest record. Although declared below the constructor, it is initialised
    // before the constructor's body assigns it.
    std::string last;
};

void BM_RemoteRunsPollCommand(benchmark::State& state) {
    Commands commands(1);
    for (auto _ : state) {
        auto polled =
            commands.runner.call("remote_run_poll", {{"scope", commands.scope_json}, {"runId", commands.last}});
        if (!polled) state.SkipWithError(polled.error().sentence.c_str());
        benchmark::DoNotOptimize(polled);
    }
}
BENCHMARK(BM_RemoteRunsPollCommand)->Unit(benchmark::kMillisecond);

void BM_RemoteRunsList1000Records(benchmark::State& state) {
    Commands commands(1'000);
    for (auto _ : state) {
        auto listed = commands.runner.call("remote_runs_list",
                                           {{"scope", commands.scope_json}, {"conversationId", "conversation-1"}});
        // All 1,000 records belong to the conversation asked for, so a correct answer is cut to
        // 50; another count means the bench measured something else.
        if (!listed || listed->size() != 50) state.SkipWithError("the list is not the 50 newest runs");
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_RemoteRunsList1000Records)->Unit(benchmark::kMillisecond);

// False covers both a program that could not be run and one that exited with a failure. The
// captured output is dropped.
bool run_quietly(std::vector<std::string> argv, const fs::path& cwd) {
    process::Command command;
    command.argv = std::move(argv);
    command.cwd = cwd;
    auto ran = process::run_captured(command);
    return ran && ran->status.success();
}

// Five lines printed 1.3 s apart, so they meet the monitor's 2 s at
// different moments: from each line reaching the host's log to its arrival
// in the saved record on this side.
void BM_RemoteRunsLineReachesTheRecordOverLoopbackSsh(benchmark::State& state) {
    if (!testing::LoopbackSshd::installed()) {
        state.SkipWithError("openssh-server is not installed");
        return;
    }
    testing::TempHome home;
    auto remote = home.dir / "remote";
    auto repository = remote / "work/repo";
    fs::create_directories(repository);
    // Copying a file does not create missing folders, so this one must exist before the fake agent
    // is copied into it.
    fs::create_directories(remote / ".local/bin");
    // This file's name is relative to the build directory, where the benchmark executable is.
    auto sources = fs::canonical("/proc/self/exe").parent_path() / fs::path(__FILE__).parent_path();
    fs::copy_file(sources / "../../tests/agent_runs/fakes/fake_agent.sh", remote / ".local/bin/codex");
    fs::permissions(remote, fs::perms::owner_all);
    testing::write_file(repository / "README.md", "readme\n");
    // The name and address are given on the command line, so the commit does not depend on a git
    // configuration on the machine.
    const std::vector<std::string> identity = {"/usr/bin/git", "-c", "user.name=Bench", "-c", "user.email=b@localhost"};
    auto git = [&](std::vector<std::string> words) {
        std::vector<std::string> argv = identity;
        argv.insert(argv.end(), words.begin(), words.end());
        return run_quietly(argv, repository);
    };
    testing::LoopbackSshd sshd;
    // A value from start is an error, and it stops the chain before git runs. The git steps depend
    // on their order: the commit needs the README staged, as git refuses an empty one.
    if (auto failed = sshd.start(home.dir.path(), remote);
        failed || !git({"init", "-q"}) || !git({"add", "-A"}) || !git({"commit", "-q", "-m", "start"})) {
        state.SkipWithError(failed ? failed->c_str() : "could not make the repository");
        return;
    }

    chat_history::ChatJournal chat_journal;
    brivet_versions::Repositories repositories;
    auto services = default_services(chat_journal, repositories);
    projects::WorkingTarget target{Uuid::random_v4(), repository.string(), "loopback-host"};
    // Answers with the same target that the start request names. It is captured by reference, so
    // the target must outlive the runs; being declared earlier, it does.
    services.working_target = [&](const auto&, auto) -> Result<std::optional<projects::WorkingTarget>> {
        return std::optional(target);
    };
    // The id and the single tool match the "ada" and "codex" of the request below.
    services.current_brivet = [](const auto&, auto) -> Result<Json> {
        return Json{{"id", "ada"}, {"tools", {{{"tool", "codex"}}}}};
    };
    auto runs = std::make_shared<RemoteRuns>(services);
    constexpr int marks = 5;
    std::string prompt = "sleep 1\n";
    // Each mark has its own number, so the waits below can tell the lines apart. The sleeps add up
    // to 7.5 s: one second first, then five times 1.3.
    for (int i = 1; i <= marks; ++i) prompt += "warn mark-" + std::to_string(i) + "\nsleep 1.3\n";
    prompt += "say done\n";

    double worst = 0, total = 0;
    std::size_t threads_after = 0;
    for (auto _ : state) {
        RemoteStart request{scope,       "ada",        target, new_run_id(),
                            "codex",     std::nullopt, prompt, CodingToolAccess::WorkspaceWrite,
                            std::nullopt};
        auto record = *record_path(*paths::data_dir(), scope, request.run_id);
        // The host's end of the measurement: warned lines are looked for in this log first, then
        // in the local record.
        auto log = remote / ".local/share/brivet/remote-runs/v1" / request.run_id / "stderr.log";
        if (!runs->start(request)) {
            state.SkipWithError("the run did not start");
            return;
        }
        for (int i = 1; i <= marks; ++i) {
            const std::string mark = "mark-" + std::to_string(i);
            // One limit of 60 seconds covers both waits for a mark, and the next mark gets a new
            // one.
            auto deadline = Clock::now() + std::chrono::seconds(60);
            while (testing::read_file(log).find(mark) == std::string::npos && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // The clock starts when the line is seen in the host's log. Both loops look about
            // every 2 ms, which is small beside the monitor's 2 s.
            auto printed = Clock::now();
            while (Clock::now() < deadline) {
                auto run = read_record(record);
                // A record that cannot be read yet is simply tried again.
                if (run && run->stderr_text.find(mark) != std::string::npos) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            double seconds = std::chrono::duration<double>(Clock::now() - printed).count();
            worst = std::max(worst, seconds);
            total += seconds;
        }
        auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            auto run = read_record(record);
            // A final status alone is not enough: the loop also waits for the run's threads to
            // end. If they outlast the limit, the counter below shows how many are left.
            if (run && terminal(run->view.status) && runs->live_threads() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        threads_after = runs->live_threads();
    }
    // Ends the runs' work while the services, the target and the loopback server it uses still
    // exist.
    runs->stop_and_wait();
    // The total holds five samples only because the benchmark is registered with one iteration; a
    // second would double it and the mean would have to be divided by the iterations too.
    state.counters["line_to_record_mean_s"] = total / marks;
    state.counters["line_to_record_worst_s"] = worst;
    state.counters["threads_after_finish"] = static_cast<double>(threads_after);
}
BENCHMARK(BM_RemoteRunsLineReachesTheRecordOverLoopbackSsh)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brivet::remote_runs
