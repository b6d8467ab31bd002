// remote_runs_list, remote_run_poll, remote_run_cancel and the remote branch
// of cancel_agent, over records on disk and a scripted host.

#include <gtest/gtest.h>

#include "agent_runs/commands.hpp"
#include "agent_runs/panel_runs.hpp"
#include "remote_runs/remote_runs.hpp"
#include "run_fixture.hpp"
#include "support/command_runner.hpp"

namespace brivet::remote_runs {
namespace {

using Poll = Result<remote_workspaces::RemoteRunPoll>;
using testing::RunWorld;
namespace fs = std::filesystem;

// Drives the remote run commands against records saved directly to disk and a host whose answers
// are scripted. Each test builds a CommandWorld, saves runs in the states it needs and calls
// commands by name, then checks the answer, the record on disk and what the service remembers in
// memory. The difference between disk and memory matters: a saved run is unknown to cancel_agent
// until a list or poll has touched it. Stops reach the host in the background, so tests wait for
// the count instead of reading it at once.
Poll host_says(std::string_view run_id, const std::string& status) {
    remote_workspaces::RemoteRunPoll poll;
    poll.run_id = std::string(run_id);
    poll.status = status;
    return poll;
}

// Records written straight to the store, and a host that answers "running"
// to every poll and counts stop messages.
struct CommandWorld : RunWorld {
    // Atomic because the scripted host may be called from a monitor thread while the test thread
    // reads the count.
    std::atomic<int> host_cancels{0};
    brivet::testing::CommandRunner commands;

    CommandWorld() {
        // The fixture's own service is stopped before it is replaced, so two services never watch
        // the same records.
        runs->stop_and_wait();
        auto scripted = services();
        scripted.poll_run = [](auto, std::string_view run_id, auto) { return host_says(run_id, "running"); };
        scripted.cancel_run = [this](auto, std::string_view run_id) {
            ++host_cancels;
            return host_says(run_id, "cancelling");
        };
        runs = std::make_shared<RemoteRuns>(scripted);
        register_commands(commands.table, runs);
    }

    // Writes the file without going through the service, which therefore has no monitor or index
    // entry for the run. An absent conversation leaves the run without context, and attempted =
    // false describes a run that was never submitted to the host.
    SavedRun saved(const std::string& status, std::uint64_t created_at,
                   std::optional<std::string> conversation = "conversation-1", bool attempted = true) {
        SavedRun run;
        run.view.run_id = brivet::testing::new_run_id();
        run.view.brivet_id = "ada";
        if (conversation) run.view.context = RemoteRunContext{*conversation, "m1", "r1", std::nullopt};
        run.view.host = "fake-host";
        run.view.path = "/srv/repo";
        run.view.agent = "codex";
        run.view.status = status;
        run.view.created_at = created_at;
        run.view.updated_at = created_at;
        run.scope = scope;
        run.directory_id = Uuid::random_v4();
        run.prompt = "work";
        run.start_attempted = attempted;
        run.remote_started = attempted;
        EXPECT_TRUE(save_record(path(run.view.run_id), run));
        return run;
    }

    Json scope_json() const {
        return {{"workspaceId", scope.workspace_id}, {"userId", scope.user_id}, {"apiOrigin", scope.api_origin}};
    }
    Result<Json> call(const std::string& name, Json arguments) {
        // Arguments are taken by value, so adding the scope does not change the caller's JSON. It
        // also replaces any scope passed in, so a test of another workspace must use commands.call
        // directly.
        arguments["scope"] = scope_json();
        return commands.call(name, arguments);
    }
};

std::vector<std::string> ids_of(const Json& views) {
    std::vector<std::string> ids;
    for (const auto& view : views) ids.push_back(view["runId"]);
    return ids;
}

TEST(RemoteRunCommands, ListingShowsTheConversationsUnfinishedRunsAndTheFiftyNewestFinished) {
    CommandWorld world;
    auto empty = world.call("remote_runs_list", {{"conversationId", "conversation-1"}});
    ASSERT_TRUE(empty) << empty.error().sentence;
    EXPECT_EQ(*empty, Json::array());

    std::vector<std::string> expected;
    std::vector<SavedRun> finished;
    // Creation times run from 1000 to 1059, with failed and completed alternating, so both kinds
    // of finished run compete for the fifty places.
    for (int i = 0; i < 60; ++i) finished.push_back(world.saved(i % 2 ? "completed" : "failed", 1'000 + i));
    // Older than every finished run, yet it must be listed: the limit of fifty applies to finished
    // runs only.
    auto running_old = world.saved("running", 500);
    auto running_new = world.saved("starting", 5'000);
    // This run belongs to another conversation and the next to none, so neither may appear even
    // though both are unfinished and newer.
    world.saved("running", 6'000, "conversation-2");
    world.saved("running", 7'000, std::nullopt);
    auto directory = world.path(running_old.view.run_id).parent_path();
    brivet::testing::write_file(directory / "notes.txt", "not a run");
    // Neither this file nor notes.txt is a record. Reading either as one would fail the listing,
    // as the broken record at the end of this test does.
    brivet::testing::write_file(directory / "OLD.JSON", "not a run either");

    expected.push_back(running_new.view.run_id);
    // Indices 59 down to 10 are the fifty newest; those created at 1000 to 1009 drop out. The old
    // running run comes last because the whole list is ordered newest first.
    for (int i = 59; i >= 10; --i) expected.push_back(finished[static_cast<std::size_t>(i)].view.run_id);
    expected.push_back(running_old.view.run_id);
    auto listed = world.call("remote_runs_list", {{"conversationId", "conversation-1"}});
    ASSERT_TRUE(listed) << listed.error().sentence;
    EXPECT_EQ(ids_of(*listed), expected);
    EXPECT_EQ(listed->front(), view_json(running_new.view));
    // Monitors only for the two unfinished runs; all listed runs are known to cancel_agent.
    EXPECT_EQ(world.runs->live_threads(), 2u);
    EXPECT_TRUE(world.runs->indexed_scope(finished[20].view.run_id).value());
    EXPECT_FALSE(world.runs->indexed_scope(finished[0].view.run_id).value());

    // A record that cannot be decoded fails the whole listing; it is not silently left out.
    brivet::testing::write_file(directory / (brivet::testing::new_run_id() + ".json"), "{");
    EXPECT_EQ(world.call("remote_runs_list", {{"conversationId", "conversation-1"}}).error().sentence,
              "Could not decode the remote run.");
}

TEST(RemoteRunCommands, PollingAnswersTheSavedViewOfThisWorkspacesRunOnly) {
    CommandWorld world;
    auto run = world.saved("completed", 1'000);
    auto polled = world.call("remote_run_poll", {{"runId", run.view.run_id}});
    ASSERT_TRUE(polled) << polled.error().sentence;
    EXPECT_EQ(*polled, view_json(run.view));
    EXPECT_EQ(world.polls, 0);

    // The form of the id is checked first, so this gives a different sentence from a well-formed
    // id with no record.
    EXPECT_EQ(world.call("remote_run_poll", {{"runId", "run-1"}}).error().sentence, "Invalid remote run ID.");
    auto elsewhere = world.commands.call(
        "remote_run_poll",
        {{"scope", {{"workspaceId", "workspace-2"}, {"userId", "user-1"}, {"apiOrigin", "https://o.test"}}},
         {"runId", run.view.run_id}});
    // Another scope has its own directory, so the record is simply not found there and the answer
    // does not reveal that it exists elsewhere.
    EXPECT_EQ(elsewhere.error().sentence, "The saved remote run is unavailable.");
    // A record whose own scope is another's, found under this one's directory.
    auto foreign = world.saved("completed", 2'000);
    foreign.scope.user_id = "user-2";
    // Saved again at the same path, so the file is found under this scope and only the scope
    // inside the record can refuse it.
    ASSERT_TRUE(save_record(world.path(foreign.view.run_id), foreign));
    for (const char* command : {"remote_run_poll", "remote_run_cancel"}) {
        EXPECT_EQ(world.call(command, {{"runId", foreign.view.run_id}}).error().sentence,
                  "This remote run belongs to a different workspace.");
    }
    // A refused stop records nothing: the run is not stopped at its next refresh.
    EXPECT_FALSE(world.runs->is_cancelled(foreign.view.run_id));
    EXPECT_FALSE(world.record(foreign.view.run_id).cancel_requested);
}

TEST(RemoteRunCommands, CancellingRecordsTheStopAndSendsItOnlyWhenTheHostMayHaveTheRun) {
    CommandWorld world;
    // Checks on every stop that the service remembers it, then returns the status in the answer,
    // which may still be short of the final one.
    auto cancel = [&](const SavedRun& run) {
        auto answered = world.call("remote_run_cancel", {{"runId", run.view.run_id}});
        EXPECT_TRUE(answered) << answered.error().sentence;
        EXPECT_TRUE(world.runs->is_cancelled(run.view.run_id));
        return answered ? (*answered)["status"].get<std::string>() : "";
    };
    // Never submitted: nothing to tell the host; its monitor ends it.
    auto never_sent = world.saved("starting", 1, "conversation-1", false);
    EXPECT_EQ(cancel(never_sent), "cancelling");
    EXPECT_EQ(world.wait_until_settled(never_sent.view.run_id).view.status, "cancelled");
    // Finished: unchanged.
    auto completed = world.saved("completed", 2);
    EXPECT_EQ(cancel(completed), "completed");
    EXPECT_EQ(world.record(completed.view.run_id).view.status, "completed");
    // Covers both runs above: neither the unsubmitted nor the finished one may cause a message to
    // the host.
    EXPECT_EQ(world.host_cancels, 0);
    // Interrupted: its stop is confirmed with the host again, twice asked stays "cancelling".
    auto interrupted = world.saved("interrupted", 3);
    EXPECT_EQ(cancel(interrupted), "cancelling");
    EXPECT_EQ(cancel(interrupted), "cancelling");
    // Both requests must reach the host, so a repeated stop is sent again and not swallowed
    // because the first is pending.
    EXPECT_TRUE(brivet::testing::eventually([&] { return world.host_cancels >= 2; }));
}

TEST(RemoteRunCommands, CancelAgentStopsARunThisLaunchHasTouched) {
    CommandWorld world;
    AgentRuns local;
    auto run = world.saved("running", 1'000);
    // Not yet touched in this launch: it is no remote run as far as cancel_agent knows.
    ASSERT_TRUE(agent_runs::cancel_agent(local, *world.runs, run.view.run_id));
    // cancel_agent receives only a run id, and without a known scope it cannot find the record.
    // The stop is therefore remembered in memory while the file stays unchanged.
    EXPECT_FALSE(world.record(run.view.run_id).cancel_requested);
    EXPECT_TRUE(world.runs->is_cancelled(run.view.run_id));

    // The poll carries the scope, which ties the run id to its record. The same cancel_agent call
    // can then save the stop and tell the host.
    ASSERT_TRUE(world.call("remote_run_poll", {{"runId", run.view.run_id}}));
    ASSERT_TRUE(agent_runs::cancel_agent(local, *world.runs, run.view.run_id));
    auto cancelled = world.record(run.view.run_id);
    EXPECT_TRUE(cancelled.cancel_requested);
    EXPECT_EQ(cancelled.view.status, "cancelling");
    EXPECT_TRUE(brivet::testing::eventually([&] { return world.host_cancels >= 1; }));

    // Through the command: an id that is neither a local nor a saved remote run is success.
    brivet::testing::CommandRunner commands;
    // The command takes its services from managed state, so this runner gets fresh ones that share
    // no remembered runs with the world above.
    commands.state.manage<AgentRuns>();
    commands.state.manage<RemoteRuns>(default_services(world.chat_journal, world.repositories));
    agent_runs::register_commands(commands.table);
    auto unknown = commands.call("cancel_agent", {{"runId", brivet::testing::new_run_id()}});
    ASSERT_TRUE(unknown) << unknown.error().sentence;
    EXPECT_EQ(*unknown, nullptr);
}

}  // namespace
}  // namespace brivet::remote_runs
