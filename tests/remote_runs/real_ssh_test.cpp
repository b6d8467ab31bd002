// Saved remote runs over Debian's real OpenSSH on loopback: the connection
// cut mid-run, the application killed mid-run and mid-start, and a stop that
// reaches the tool's whole process group on the host.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "remote_workspaces/loopback_sshd.hpp"
#include "run_fixture.hpp"
#include "support/process_end.hpp"

namespace brivet::remote_runs {
namespace {

using testing::codex_says;
using testing::RunWorld;
namespace fs = std::filesystem;

class LoopbackRemoteRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!brivet::testing::LoopbackSshd::installed()) GTEST_SKIP() << "openssh-server is not installed";
        auto failed = sshd.start(world.host.home.dir.path(), world.host.remote);
        ASSERT_FALSE(failed) << *failed;
    }

    // The process id of the newest ssh, once there is one.
    std::optional<pid_t> newest_ssh() {
        auto text = brivet::testing::read_file(world.host.home / "ssh-calls/pid");
        if (text.empty()) return std::nullopt;
        return std::stoi(text);
    }

    // The application of another process: it starts the run and is killed
    // when `killed_when` holds for the saved record.
    void run_application_until(const RemoteStart& request, const std::function<bool(const SavedRun&)>& killed_when) {
        pid_t application = ::fork();
        ASSERT_GE(application, 0);
        if (application == 0) {
            auto runs = world.make_runs();
            (void)runs->start(request);
            for (;;) ::pause();
        }
        world.wait_for(request.run_id, killed_when);
        ::kill(application, SIGKILL);
        ::waitpid(application, nullptr, 0);
    }

    RunWorld world{false, "loopback-host"};
    brivet::testing::LoopbackSshd sshd;
};

TEST_F(LoopbackRemoteRuns, ACutConnectionShowsAsSuchAndTheRunRecovers) {
    auto go_on = world.host.remote / "go-on";
    auto request = world.request("warn one\nwait " + go_on.string() + "\nwarn two\n" + codex_says("done"));
    ASSERT_TRUE(world.runs->start(request));
    world.wait_for(request.run_id, [](const SavedRun& run) { return run.stderr_text == "\none"; });
    // Kill ssh processes until one of them was a refresh in flight.
    SavedRun cut;
    ASSERT_TRUE(brivet::testing::eventually([&] {
        if (auto ssh = newest_ssh()) ::kill(-*ssh, SIGKILL);
        cut = world.record(request.run_id);
        return cut.view.connection_error.has_value();
    }));
    EXPECT_TRUE(cut.view.connection_error->starts_with("REMOTE_TRANSPORT: SSH could not complete this request: "))
        << *cut.view.connection_error;
    EXPECT_EQ(cut.view.status, "running");
    brivet::testing::write_file(go_on, "");

    auto run = world.wait_until_settled(request.run_id);
    EXPECT_EQ(run.view.status, "completed");
    EXPECT_FALSE(run.view.connection_error);
    EXPECT_EQ(run.stderr_text, "\none\ntwo");
    EXPECT_EQ(world.host.agent_calls().size(), 1u);
}

TEST_F(LoopbackRemoteRuns, AnApplicationKilledMidRunFinishesItAfterItsRestart) {
    auto go_on = world.host.remote / "go-on";
    auto request = world.request("warn one\nwait " + go_on.string() + "\nwarn two\n" + codex_says("done"));
    request.context = world.conversation();
    run_application_until(request, [](const SavedRun& run) { return run.stderr_text == "\none"; });
    brivet::testing::write_file(go_on, "");

    // The next launch: listing the conversation starts the monitor again.
    auto listed = world.runs->list(world.scope, "conversation-1");
    ASSERT_TRUE(listed) << listed.error().sentence;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().status, "running");
    auto run = world.wait_until_settled(request.run_id);
    EXPECT_EQ(run.view.status, "completed");
    EXPECT_EQ(run.view.output, "done");
    EXPECT_EQ(run.stderr_text, "\none\ntwo");
    EXPECT_EQ(world.host.agent_calls().size(), 1u);
}

// Killed with its ssh while the start is on the wire: the host may have
// stopped anywhere in creating the job. The tool runs exactly once.
TEST_F(LoopbackRemoteRuns, AnApplicationKilledWhileItsStartIsOnTheWireRunsTheToolOnce) {
    for (int delay_ms : {0, 150, 400}) {
        SCOPED_TRACE("killed " + std::to_string(delay_ms) + " ms into the start");
        fs::remove(world.host.home / "ssh-calls/pid");
        auto calls = world.host.agent_calls().size();
        auto request = world.request("warn ran\n" + codex_says("done"));
        request.context = world.conversation();
        run_application_until(request, [&](const SavedRun& run) {
            if (!run.start_attempted || !newest_ssh()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ::kill(-*newest_ssh(), SIGKILL);
            return true;
        });
        // Whether the host acknowledged the start before the kill depends on
        // the machine's pace: either way the tool must run once.

        ASSERT_TRUE(world.runs->poll(world.scope, request.run_id));
        auto run = world.wait_until_settled(request.run_id);
        EXPECT_EQ(run.view.status, "completed") << run.view.error.value_or("");
        EXPECT_EQ(run.stderr_text, "\nran");
        EXPECT_EQ(world.host.agent_calls().size(), calls + 1);
    }
}

TEST_F(LoopbackRemoteRuns, AStopEndsTheToolsWholeGroupOnTheHost) {
    auto request = world.request("say started\nbackground 60\nsleep 60\n");
    request.context = world.conversation();
    ASSERT_TRUE(world.runs->start(request));
    ASSERT_TRUE(brivet::testing::eventually([&] {
        auto calls = world.host.agent_calls();
        return calls.size() == 1 && fs::exists(calls[0] / "background");
    }));
    auto call = world.host.agent_calls()[0];
    auto tool = std::stoi(call.filename().string());
    auto background = std::stoi(brivet::testing::read_file(call / "background"));

    auto stopping = world.runs->cancel(world.scope, request.run_id);
    ASSERT_TRUE(stopping) << stopping.error().sentence;
    EXPECT_EQ(stopping->status, "cancelling");
    EXPECT_EQ(world.wait_until_settled(request.run_id).view.status, "cancelled");
    EXPECT_TRUE(brivet::testing::ends_soon(tool, std::chrono::seconds(30)));
    EXPECT_TRUE(brivet::testing::ends_soon(background, std::chrono::seconds(30)));

    world.runs->stop_and_wait();
    auto restarted = world.make_runs();
    auto polled = restarted->poll(world.scope, request.run_id);
    ASSERT_TRUE(polled) << polled.error().sentence;
    EXPECT_EQ(polled->status, "cancelled");
}

}  // namespace
}  // namespace brivet::remote_runs
