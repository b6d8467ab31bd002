// The lifecycle's rules against a host whose answers the test scripts: hosts
// that stop answering, that cannot confirm a stop, that lost a run.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "remote_runs/lifecycle.hpp"
#include "run_fixture.hpp"

namespace brivet::remote_runs {
namespace {

using Clock = std::chrono::steady_clock;
using Poll = Result<remote_workspaces::RemoteRunPoll>;
using testing::RunWorld;

// A successful answer with only the run id and status set; output, cursor and the rest keep their
// defaults.
Poll host_says(const std::string& run_id, const std::string& status) {
    remote_workspaces::RemoteRunPoll poll;
    poll.run_id = run_id;
    poll.status = status;
    return poll;
}

// A world whose host answers through the given operations.
struct ScriptedWorld : RunWorld {
    // The base class has already built a RemoteRuns with the ordinary services. It is stopped and
    // replaced, because services are handed over at construction. The script receives a full set
    // and overrides only what its test needs.
    explicit ScriptedWorld(std::function<void(RemoteRunServices&)> script) {
        runs->stop_and_wait();
        auto scripted = services();
        script(scripted);
        // The base destructor stops whatever runs points to, so this instance is also waited for
        // at the end.
        runs = std::make_shared<RemoteRuns>(scripted);
    }
};

TEST(ScriptedHost, AHostThatStaysAwayIsAskedAgainEveryReconnectInterval) {
    // Declared before the world because the script captures them by reference: the world is
    // destroyed first and joins its monitors while these still exist.
    std::mutex mutex;
    std::vector<Clock::time_point> asked;
    // Start and poll share this answer, so the list holds the times of both kinds of request in
    // order.
    auto unreachable = [&]() -> Poll {
        std::lock_guard lock(mutex);
        asked.push_back(Clock::now());
        return fail(testing::cut_connection);
    };
    ScriptedWorld world([&](RemoteRunServices& s) {
        s.start_run = [&](const auto&) { return unreachable(); };
        s.poll_run = [&](auto, auto, auto) { return unreachable(); };
        s.reconnect_interval = std::chrono::milliseconds(100);
    });
    auto request = world.request("say hi\n");
    ASSERT_TRUE(world.runs->start(request));
    ASSERT_TRUE(brivet::testing::eventually([&] {
        std::lock_guard lock(mutex);
        // Seven requests give the six gaps measured below.
        return asked.size() >= 7;
    }));
    auto run = world.record(request.run_id);
    // Being unreachable does not settle the run. It keeps its status, and the failure is shown
    // separately as connection_error.
    EXPECT_EQ(run.view.status, "starting");
    EXPECT_EQ(run.view.connection_error, testing::cut_connection);
    // The monitor is still running and may append, so the times are read under the lock.
    std::lock_guard lock(mutex);
    auto gap = [&](std::size_t i) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(asked[i + 1] - asked[i]).count();
    };
    // Every wait is the interval: a host that comes back is noticed within one,
    // however long it was away. Growing waits would reach 1,600 ms by the sixth.
    for (std::size_t i = 0; i < 6; ++i) {
        // The lower bound sits slightly below 100 ms to allow for timing slack, and the upper one
        // leaves room for a slow machine while still catching waits that grow.
        EXPECT_GE(gap(i), 90) << "gap " << i;
        EXPECT_LT(gap(i), 700) << "gap " << i;
    }
}

TEST(ScriptedHost, AStopTheHostDoesNotConfirmIsFollowedUntilItDoes) {
    // The host refuses to confirm this many times, so the stop only succeeds if the lifecycle
    // keeps asking.
    constexpr int unconfirmed = 14;
    std::atomic<int> cancels{0};
    std::atomic<bool> stopped{false};
    const std::string unverified =
        "REMOTE_CANCEL_UNVERIFIED: The supervisor stopped before recording its child identity. Check the remote "
        "processes before claiming cancellation.";
    ScriptedWorld world([&](RemoteRunServices& s) {
        s.start_run = [](const remote_workspaces::StartRequest& r) { return host_says(r.run_id, "running"); };
        s.poll_run = [&](auto, std::string_view run_id, auto) {
            return host_says(std::string(run_id), stopped ? "cancelled" : "running");
        };
        s.cancel_run = [&](auto, std::string_view run_id) -> Poll {
            // Calls 1 to 14 fail. The 15th sets stopped and answers "cancelling", and from then on
            // a poll reports "cancelled", which is what settles the run.
            if (++cancels <= unconfirmed) return fail(unverified);
            stopped = true;
            return host_says(std::string(run_id), "cancelling");
        };
    });
    auto request = world.request("say hi\n");
    ASSERT_TRUE(world.runs->start(request));
    // Makes sure the cancel meets a run that the host has already reported as running.
    world.wait_for(request.run_id, [](const SavedRun& run) { return run.view.status == "running"; });

    // The caller gets "cancelling" straight away and does not wait for the host to confirm.
    auto stopping = world.runs->cancel(world.scope, request.run_id);
    ASSERT_TRUE(stopping) << stopping.error().sentence;
    EXPECT_EQ(stopping->status, "cancelling");
    // Between unconfirmed answers the run shows the stop still under way, never a settled state.
    auto run = world.wait_for(request.run_id, [&](const SavedRun& r) {
        // The condition is evaluated on every record that is read while waiting, so this checks
        // the states seen on the way and not just the last one.
        EXPECT_TRUE(r.view.status == "cancelling" || r.view.status == "cancelled") << r.view.status;
        return r.view.status == "cancelled";
    });
    EXPECT_GT(cancels, unconfirmed);
    EXPECT_TRUE(run.cancel_requested);
    // Polled because the monitor's thread may end shortly after the settled record has been
    // written.
    ASSERT_TRUE(brivet::testing::eventually([&] { return world.runs->live_threads() == 0; }));
}

// If the host does not know the run, there is nothing left to stop: the requested cancel ends as
// "cancelled", not as a failure.
TEST(ScriptedHost, AStoppedRunTheHostNeverHadEndsCancelled) {
    ScriptedWorld world([&](RemoteRunServices& s) {
        s.start_run = [](const remote_workspaces::StartRequest& r) { return host_says(r.run_id, "queued"); };
        s.poll_run = [](auto, std::string_view run_id, auto) { return host_says(std::string(run_id), "queued"); };
        s.cancel_run = [](auto, auto) -> Poll {
            return fail("REMOTE_RUN_NOT_FOUND: The remote run was not found. It has not been restarted.");
        };
    });
    auto request = world.request("say hi\n");
    ASSERT_TRUE(world.runs->start(request));
    // The host's "queued" is saved as "starting". Waiting for remote_started ensures that the
    // start was answered before the cancel is sent.
    EXPECT_EQ(world.wait_for(request.run_id, [](const SavedRun& r) { return r.remote_started; }).view.status,
              "starting");
    ASSERT_TRUE(world.runs->cancel(world.scope, request.run_id));
    auto run = world.wait_until_settled(request.run_id);
    EXPECT_EQ(run.view.status, "cancelled");
    // The host's not-found answer must not be left on the run as its error.
    EXPECT_FALSE(run.view.error);
}

}  // namespace
}  // namespace brivet::remote_runs
