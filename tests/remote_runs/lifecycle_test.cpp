// Saved remote runs over the real worker on the fake host: start, submit,
// follow, reconnect, stop, and the crash-safe start.

#include "remote_runs/lifecycle.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>

#include "remote_runs/output.hpp"
#include "run_fixture.hpp"

namespace brivet::remote_runs {
namespace {

using testing::claude_says;
using testing::codex_says;
using testing::RunWorld;
namespace fs = std::filesystem;

// The prompt is a script for the fake tool: `say` prints a line on standard output, `warn` prints
// one on standard error. Both agents get the same story, so the two event formats must lead to the
// same saved result.
TEST(RemoteRunLifecycle, BothAgentsRunToTheirEndWithEveryLineOnce) {
    struct Case {
        std::string agent;
        std::string prompt;
        std::string output;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"codex", codex_says("looking") + "warn one\nwarn two\n" + codex_says("all fixed"), "all fixed"},
             {"claude",
              claude_says("looking") + "warn one\nwarn two\n" + "say " +
                  Json({{"type", "result"}, {"result", "all fixed"}}).dump() + "\n",
              "all fixed"},
         }) {
        SCOPED_TRACE(c.agent);
        // A new world for each agent starts the call and start counters at zero, which the exact
        // counts at the end of the loop rely on.
        RunWorld world;
        auto request = world.request(c.prompt, c.agent);
        request.context = world.conversation();
        auto started = world.runs->start(request);
        ASSERT_TRUE(started) << started.error().sentence;
        // `start` returns the first saved view without waiting for the tool, so the status is
        // still "starting" and both timestamps are equal.
        EXPECT_EQ(started->status, "starting");
        EXPECT_EQ(started->activity, "Starting the remote coding tool");
        EXPECT_EQ(started->host, "fake-host");
        EXPECT_EQ(started->created_at, started->updated_at);

        auto run = world.wait_until_settled(request.run_id);
        EXPECT_EQ(run.view.status, "completed");
        // Only the last answer is kept: "looking" came earlier and has been replaced by "all
        // fixed".
        EXPECT_EQ(run.view.output, c.output);
        EXPECT_EQ(run.view.exit_code, 0);
        EXPECT_FALSE(run.view.error);
        EXPECT_FALSE(run.view.activity);
        // Standard error is appended with a line feed before each line, so "one" and "two" give
        // "\none\ntwo". Comparing the whole text catches a lost line as well as one applied twice.
        EXPECT_EQ(run.stderr_text, "\none\ntwo");
        EXPECT_TRUE(run.start_attempted && run.remote_started);
        EXPECT_GT(run.cursor, 0u);
        // Two different counts: `agent_calls` shows how often the tool ran on the host, `starts`
        // how often a start request was sent. A repeated request that the host absorbed would show
        // only in the second.
        EXPECT_EQ(world.host.agent_calls().size(), 1u);
        EXPECT_EQ(world.starts, 1);
        // A finished run holds no thread.
        EXPECT_TRUE(brivet::testing::eventually([&] { return world.runs->live_threads() == 0; }));
    }
}

// The run ID makes a start repeatable: the same request under the same ID returns the saved run,
// while a request that differs in one field is refused.
TEST(RemoteRunLifecycle, TheSameStartTwiceRunsOnceAndAnotherRequestIsRefused) {
    RunWorld world;
    auto request = world.request(codex_says("done"));
    request.context = world.conversation();
    ASSERT_TRUE(world.runs->start(request));
    auto again = world.runs->start(request);
    ASSERT_TRUE(again) << again.error().sentence;
    EXPECT_EQ(again->run_id, request.run_id);
    world.wait_until_settled(request.run_id);
    // Also once it has finished: the saved view, nothing started again.
    auto finished = world.runs->start(request);
    ASSERT_TRUE(finished) << finished.error().sentence;
    EXPECT_EQ(finished->status, "completed");
    EXPECT_EQ(world.host.agent_calls().size(), 1u);
    EXPECT_EQ(world.starts, 1);

    // This second conversation is really saved, so a context pointing to it is valid in itself and
    // the refusal must come from comparing it with the run's record.
    auto other_conversation = world.conversation("conversation-2");
    for (const auto& change : std::initializer_list<std::function<void(RemoteStart&)>>{
             [](RemoteStart& r) { r.prompt = "say something else\n"; },
             [](RemoteStart& r) { r.model = "gpt-5"; },
             [](RemoteStart& r) { r.agent = "claude"; },
             [](RemoteStart& r) { r.access = CodingToolAccess::ReadOnly; },
             [](RemoteStart& r) { r.target.ssh_host = "other-host"; },
             [](RemoteStart& r) { r.target.path += "/sub"; },
             [](RemoteStart& r) { r.target.directory_id = Uuid::random_v4(); },
             [](RemoteStart& r) { r.brivet_id = "grace"; },
             [&](RemoteStart& r) { r.context = other_conversation; },
             [](RemoteStart& r) { r.context.reset(); },
             [](RemoteStart& r) { r.context->task_id = "task-1"; },
         }) {
        // Each change is made to a fresh copy, so exactly one field differs from the recorded
        // request. The last change reaches into `context`, which is there because the first
        // request set it.
        auto other = request;
        change(other);
        auto refused = world.runs->start(other);
        // A Brivet without the reply fails the context check first; every other change meets the record.
        ASSERT_FALSE(refused);
        if (other.brivet_id == "grace") continue;
        EXPECT_EQ(refused.error().sentence, "This remote run ID already belongs to a different request.");
    }
    // Another scope is another store: the run id is free there.
    auto elsewhere = request;
    // The context is dropped along with the change of workspace, because a start without one needs
    // no saved conversation to be checked against.
    elsewhere.scope.workspace_id = "workspace-2";
    elsewhere.context.reset();
    EXPECT_TRUE(world.runs->start(elsewhere));
}

TEST(RemoteRunLifecycle, StartRefusesWhatItCannotRun) {
    RunWorld world;
    struct Case {
        std::string name;
        std::function<void(RemoteStart&)> change;
        std::string sentence;
    };
    // Each case spoils one part of a request that is otherwise valid, so the sentence shows which
    // check refused it. The last two kinds of context differ: malformed IDs fail on their form,
    // while "c", "m" and "r" are well formed and fail only because no such conversation is saved.
    for (const auto& c : std::initializer_list<Case>{
             {"a local target", [](RemoteStart& r) { r.target.ssh_host.reset(); }, "No remote workspace is selected."},
             {"a path that is not text", [](RemoteStart& r) { r.target.path = "/srv/\xff"; },
              "Invalid remote workspace path."},
             {"a run id of another form", [](RemoteStart& r) { r.run_id = "codex-2024-05-01"; },
              "Invalid remote run ID."},
             {"a bad context id",
              [](RemoteStart& r) {
                  r.context = RemoteRunContext{"c\n1", "m", "r", std::nullopt};
              },
              "Invalid remote run conversation context."},
             {"a task id too long",
              [](RemoteStart& r) {
                  r.context = RemoteRunContext{"c", "m", "r", std::string(2'049, 't')};
              },
              "Invalid remote run conversation context."},
             {"a context not in the conversation",
              [](RemoteStart& r) {
                  r.context = RemoteRunContext{"c", "m", "r", std::nullopt};
              },
              "The remote run must belong to a saved request and Brivet tool response in this conversation."},
         }) {
        SCOPED_TRACE(c.name);
        auto request = world.request("say hi\n");
        c.change(request);
        EXPECT_EQ(world.runs->start(request).error().sentence, c.sentence);
    }
    // A stop recorded in this process refuses the start before anything is saved.
    auto request = world.request("say hi\n");
    // The stop comes before any record exists for this ID, so it can only be remembered in memory.
    // The later start must see it before writing its file, hence the checks for no file and no
    // start request.
    ASSERT_TRUE(world.runs->mark_cancelled(request.run_id));
    EXPECT_EQ(world.runs->start(request).error().sentence, "Reply stopped");
    EXPECT_FALSE(fs::exists(world.path(request.run_id)));
    EXPECT_EQ(world.starts, 0);
}

TEST(RemoteRunLifecycle, TheContextMustNameTheRequestAndTheBrivetsReplyToIt) {
    RunWorld world;
    auto context = world.conversation();
    // Shows first that the context is accepted unchanged, so each refusal below comes from the one
    // thing that was altered. A run without a context is allowed too.
    ASSERT_TRUE(world.runs->validate_context(world.scope, "ada", context));
    ASSERT_TRUE(world.runs->validate_context(world.scope, "ada", std::nullopt));
    const std::string refused =
        "The remote run must belong to a saved request and Brivet tool response in this conversation.";
    EXPECT_EQ(world.runs->validate_context(world.scope, "grace", context).error().sentence, refused);
    // Both IDs still name saved messages of this conversation. Swapping them shows that their
    // roles are checked as well: the source must be the request and the response must be the
    // reply.
    auto swapped = context;
    std::swap(swapped.source_message_id, swapped.response_message_id);
    EXPECT_EQ(world.runs->validate_context(world.scope, "ada", swapped).error().sentence, refused);

    // A deleted request no longer carries a run.
    auto deleted = brivet::testing::message(context.source_message_id, 1, context.conversation_id);
    deleted.deleted = true;
    ASSERT_TRUE(chat_history::chat_history_append(world.chat_journal, world.scope,
                                                  brivet::testing::event("e-deleted", deleted)));
    EXPECT_EQ(world.runs->validate_context(world.scope, "ada", context).error().sentence, refused);
}

TEST(RemoteRunLifecycle, ALostConnectionKeepsTheRunAndItRecovers) {
    RunWorld world;
    auto go_on = world.host.remote / "go-on";
    auto request = world.request("warn before\nwait " + go_on.string() + "\nwarn after\n" + codex_says("done"));
    ASSERT_TRUE(world.runs->start(request));
    // Waiting for the first line makes sure that the tool is running and that output has already
    // been saved before the connection goes. The tool then blocks until the file `go_on` exists,
    // so it can't finish during the cut.
    world.wait_for(request.run_id, [](const SavedRun& run) { return run.stderr_text == "\nbefore"; });
    world.connection_cut = true;
    auto cut =
        world.wait_for(request.run_id, [](const SavedRun& run) { return run.view.connection_error.has_value(); });
    // A failed connection says nothing about the tool, so the status stays "running" and the
    // failure goes to `connection_error` alone.
    EXPECT_EQ(cut.view.status, "running");
    EXPECT_EQ(cut.view.connection_error, testing::cut_connection);
    EXPECT_EQ(cut.view.activity, "Reconnecting to the remote workspace");
    world.connection_cut = false;
    brivet::testing::write_file(go_on, "");
    auto run = world.wait_until_settled(request.run_id);
    EXPECT_EQ(run.view.status, "completed");
    EXPECT_FALSE(run.view.connection_error);
    // "before" stands here once although polling resumed after the cut: the saved cursor lets the
    // run go on where it was instead of reading the output again.
    EXPECT_EQ(run.stderr_text, "\nbefore\nafter");
    EXPECT_EQ(world.host.agent_calls().size(), 1u);
}

TEST(RemoteRunLifecycle, AStopEndsTheRunOnTheHostAndAfterARestartItReadsCancelled) {
    RunWorld world;
    auto request = world.request("say started\nbackground 60\nsleep 60\n");
    request.context = world.conversation();
    ASSERT_TRUE(world.runs->start(request));
    world.wait_for(request.run_id, [](const SavedRun& run) { return run.view.status == "running"; });
    // Status "running" doesn't yet mean that the script has got to its `background` line. The file
    // of that name holds the process ID read below, so the stop must wait until it exists.
    ASSERT_TRUE(brivet::testing::eventually([&] {
        auto calls = world.host.agent_calls();
        return calls.size() == 1 && fs::exists(calls[0] / "background");
    }));
    auto background = std::stoi(brivet::testing::read_file(world.host.agent_calls()[0] / "background"));

    auto stopping = world.runs->cancel(world.scope, request.run_id);
    ASSERT_TRUE(stopping) << stopping.error().sentence;
    // `cancel` answers once the stop is recorded; the end itself comes later from the worker,
    // which is why the test then waits for the run to settle.
    EXPECT_EQ(stopping->status, "cancelling");
    EXPECT_EQ(stopping->activity, "Stopping the remote coding tool");
    auto run = world.wait_until_settled(request.run_id);
    EXPECT_EQ(run.view.status, "cancelled");
    // The background process is a child of the tool, not the tool itself. Its end shows that the
    // stop reached more than the main process.
    EXPECT_TRUE(brivet::testing::ends_soon(background, std::chrono::seconds(30)));

    // The first instance must be finished before a second one opens the same records. What the new
    // one lists then comes from the saved file, and a settled run gets no thread.
    world.runs->stop_and_wait();
    auto restarted = world.make_runs();
    auto listed = restarted->list(world.scope, "conversation-1");
    ASSERT_TRUE(listed) << listed.error().sentence;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().status, "cancelled");
    EXPECT_EQ(restarted->live_threads(), 0u);
}

TEST(RemoteRunLifecycle, AStopBeforeAnythingWasSentNeedsNoHost) {
    RunWorld world;
    // A run created and never submitted, as a crash right after the start leaves it.
    auto request = world.request("say never\n");
    // The record is written by hand, without setting `start_attempted`. That flag decides whether
    // the host may know of the run: while it is false, a stop can be settled locally.
    SavedRun run;
    run.view = RemoteRunView{.run_id = request.run_id,
                             .brivet_id = "ada",
                             .host = "fake-host",
                             .path = request.target.path,
                             .agent = "codex",
                             .status = "starting",
                             .activity = "Starting the remote coding tool"};
    run.scope = world.scope;
    run.directory_id = request.target.directory_id;
    run.prompt = request.prompt;
    ASSERT_TRUE(save_record(world.path(request.run_id), run));

    auto stopping = world.runs->cancel(world.scope, request.run_id);
    ASSERT_TRUE(stopping) << stopping.error().sentence;
    EXPECT_EQ(stopping->status, "cancelling");
    EXPECT_EQ(world.wait_until_settled(request.run_id).view.status, "cancelled");
    // The three counters are added up, so a single request of any kind, even a poll, would make
    // the sum differ from zero.
    EXPECT_EQ(world.starts + world.polls + world.cancels, 0);
}

TEST(RemoteRunLifecycle, ASubmissionTheChecksRefuseEndsInterruptedWithoutReachingTheHost) {
    struct Case {
        std::string name;
        std::function<void(RunWorld&)> change;
        std::string error;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"the working directory moved", [](RunWorld& w) { w.target->directory_id = Uuid::random_v4(); },
              "The selected remote workspace changed or was revoked; this run was not submitted again."},
             {"no working directory", [](RunWorld& w) { w.target.reset(); },
              "Choose a remote working directory before starting this tool."},
             {"the tool was taken away", [](RunWorld& w) { w.config["tools"] = Json::array(); },
              "@codex is not enabled for this Brivet."},
             {"the access changed", [](RunWorld& w) { w.config["tools"][0]["access"] = "read-only"; },
              "The coding tool access changed. Reload this Brivet before trying again."},
         }) {
        SCOPED_TRACE(c.name);
        RunWorld world;
        auto request = world.request("say hi\n");
        {
            // The worker's thread reads the same settings, so they are changed under the world's
            // mutex, and before `start`, so that the submission is sure to meet the changed
            // values.
            std::lock_guard lock(world.mutex);
            c.change(world);
        }
        // `start` still succeeds here, since these checks run when the worker is about to submit.
        // Their refusal therefore shows in the saved record as "interrupted", not as an error of
        // this call.
        ASSERT_TRUE(world.runs->start(request));
        auto run = world.wait_until_settled(request.run_id);
        EXPECT_EQ(run.view.status, "interrupted");
        EXPECT_EQ(run.view.error, c.error);
        // The flag must stay false when the checks refuse, as a true one would mean that the host
        // may have received the request.
        EXPECT_FALSE(run.start_attempted);
        EXPECT_EQ(world.starts, 0);
    }
}

// The application dies after saving that its start was attempted: before the
// request left, or after the host took it but before its answer was saved.
TEST(RemoteRunLifecycle, ACrashAroundTheStartRequestRunsTheToolOnce) {
    for (bool reached_host : {false, true}) {
        SCOPED_TRACE(reached_host ? "the host had the start" : "the start never left");
        RunWorld world;
        auto request = world.request("warn one\n" + codex_says("done once"));
        request.context = world.conversation();
        // A real process is killed, so nothing gets a chance to clean up. Only the calling thread
        // survives a fork, so the child builds its own `RemoteRuns`, with a thread of its own.
        pid_t application = ::fork();
        ASSERT_GE(application, 0);
        if (application == 0) {
            auto services = world.services();
            services.start_run = [reached_host](const remote_workspaces::StartRequest& start) {
                // With `reached_host` the real start completes first and its answer is lost with
                // the process. Without it the process dies before anything is sent. The saved
                // record looks the same in both cases.
                if (reached_host) (void)remote_workspaces::start_run(start);
                ::kill(::getpid(), SIGKILL);
                return remote_workspaces::start_run(start);
            };
            auto runs = std::make_shared<RemoteRuns>(services);
            (void)runs->start(request);
            // The child must never return into the test runner. It sleeps here until the worker
            // thread's SIGKILL ends the whole process.
            for (;;) ::pause();
        }
        int status = 0;
        ASSERT_EQ(::waitpid(application, &status, 0), application);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto left = world.record(request.run_id);
        // This pair of flags is what recovery depends on: the attempt is saved before the request
        // goes out, the acknowledgement only after the answer. Attempted but not acknowledged
        // means that the host has to be asked.
        EXPECT_TRUE(left.start_attempted);
        EXPECT_FALSE(left.remote_started);

        // The next launch finds it through the list and finishes it.
        auto listed = world.runs->list(world.scope, "conversation-1");
        ASSERT_TRUE(listed) << listed.error().sentence;
        auto run = world.wait_until_settled(request.run_id);
        EXPECT_EQ(run.view.status, "completed");
        EXPECT_EQ(run.view.output, "done once");
        EXPECT_EQ(run.stderr_text, "\none");
        EXPECT_EQ(world.host.agent_calls().size(), 1u);
        // Asked first; sent again only when the host did not know the run.
        EXPECT_EQ(world.starts, reached_host ? 0 : 1);
    }
}

TEST(RemoteRunLifecycle, AStopDuringTheFirstStartRequestIsSentAfterIt) {
    RunWorld world;
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    // Set on the worker's thread and read by the test's thread, so it has to be atomic.
    std::atomic<bool> in_flight{false};
    auto services = world.services();
    services.start_run = [&](const remote_workspaces::StartRequest& start) {
        in_flight = true;
        std::unique_lock lock(gate);
        // The condition is checked under the lock before sleeping and after each wake-up, so
        // neither a spurious wake-up nor a release that came first goes wrong.
        opened.wait(lock, [&] { return release; });
        return remote_workspaces::start_run(start);
    };
    // The fixture's own instance is stopped before it is replaced, so that only one works on these
    // records, and the new one takes the blocked `start_run`.
    world.runs->stop_and_wait();
    world.runs = std::make_shared<RemoteRuns>(services);
    auto request = world.request("say started\nsleep 60\n");
    ASSERT_TRUE(world.runs->start(request));
    // Once `in_flight` is true the worker is inside the start request, so the stop below is sure
    // to arrive in the middle of it.
    ASSERT_TRUE(brivet::testing::eventually([&] { return in_flight.load(); }));

    auto stopping = world.runs->cancel(world.scope, request.run_id);
    ASSERT_TRUE(stopping) << stopping.error().sentence;
    // The start is still blocked at this point, so getting an answer shows that `cancel` doesn't
    // wait for the request in flight.
    EXPECT_EQ(stopping->status, "cancelling");
    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    auto run = world.wait_until_settled(request.run_id);
    EXPECT_EQ(run.view.status, "cancelled");
    EXPECT_TRUE(run.cancel_requested);
}

TEST(RemoteRunLifecycle, ARefreshOfAFinishedRunChangesNothing) {
    RunWorld world;
    auto request = world.request(codex_says("done"));
    ASSERT_TRUE(world.runs->start(request));
    world.wait_until_settled(request.run_id);
    // The whole file is compared byte for byte, so even a new `updated_at` would be noticed. The
    // poll counter shows that the host wasn't asked either.
    auto before = brivet::testing::read_file(world.path(request.run_id));
    int polls = world.polls;
    auto view = world.runs->refresh(world.path(request.run_id));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->status, "completed");
    EXPECT_EQ(brivet::testing::read_file(world.path(request.run_id)), before);
    EXPECT_EQ(world.polls, polls);
}

}  // namespace
}  // namespace brivet::remote_runs
