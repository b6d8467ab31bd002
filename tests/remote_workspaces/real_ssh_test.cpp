// The same worker over Debian's real OpenSSH: a throw-away sshd on a free
// loopback port, keys made here, strict host-key checking with a test
// known-hosts file, and aliases in an ssh_config.

#include "loopback_sshd.hpp"
#include "remote_fixture.hpp"

namespace brivet::testing {
namespace {

using namespace remote_workspaces;

class LoopbackSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoopbackSshd::installed())
            GTEST_SKIP() << "openssh-server is not installed (scripts/install-deps.sh adds it)";
        auto failed = sshd.start(host.home.dir.path(), host.remote);
        ASSERT_FALSE(failed) << *failed;
    }

    RemoteHome host{false};
    LoopbackSshd sshd;
};

TEST_F(LoopbackSsh, ProbesTheWorkspace) {
    auto probed = probe("loopback-host", host.repository.string());
    ASSERT_TRUE(probed) << probed.error().sentence;
    EXPECT_EQ(probed->host, "loopback-host");
    EXPECT_EQ(probed->canonical_path, host.repository.string());
    EXPECT_EQ(probed->git_root, host.repository.string());
    ASSERT_EQ(probed->tools.size(), 2u);
    // A path under the test's remote home shows that the worker ran with the HOME set in
    // sshd_config, not the account's own.
    EXPECT_EQ(probed->tools[0].path, (host.remote / ".local/bin/codex").string());
}

TEST_F(LoopbackSsh, AnUnknownHostKeyIsRefused) {
    auto probed = probe("stranger-host", "");
    ASSERT_FALSE(probed);
    // What follows the prefix is ssh's own output, so the rest is searched and not compared whole.
    EXPECT_TRUE(probed.error().sentence.starts_with("REMOTE_TRANSPORT: SSH could not complete this request: "))
        << probed.error().sentence;
    EXPECT_NE(probed.error().sentence.find("Host key verification failed."), std::string::npos)
        << probed.error().sentence;
    EXPECT_FALSE(fs::exists(host.store()));
}

TEST_F(LoopbackSsh, StartsPollsWithCursorsAndCancels) {
    auto run_id = new_run_id();
    auto request = host.start_request(run_id, "say one\nsay two\nsleep 60\n");
    request.host = "loopback-host";
    auto started = start_run(request);
    ASSERT_TRUE(started) << started.error().sentence;
    std::uint64_t cursor = started->cursor;
    std::vector<std::string> lines;
    for (const auto& line : started->lines) lines.push_back(line.text);
    // The start's reply may already carry lines, so polling goes on from its cursor. A failed poll
    // leaves the cursor alone and is retried, which neither loses nor repeats a line.
    ASSERT_TRUE(eventually([&] {
        auto polled = poll_run("loopback-host", run_id, cursor);
        if (!polled) return false;
        cursor = polled->cursor;
        for (const auto& line : polled->lines) lines.push_back(line.text);
        return lines.size() >= 2;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    auto cancelled = cancel_run("loopback-host", run_id);
    ASSERT_TRUE(cancelled) << cancelled.error().sentence;
    // The 60-second sleep keeps the run alive until the cancel. Both lines lie before the cursor,
    // so following from it must bring none.
    auto followed = follow("loopback-host", run_id, cursor);
    EXPECT_EQ(followed.last.status, "cancelled");
    EXPECT_TRUE(followed.lines.empty());
}

TEST_F(LoopbackSsh, ARunOutlivesItsTransportAndTheProcessThatStartedIt) {
    // The helper kills ssh by the process id in ssh-calls/pid; the wrapper records its own id and
    // then execs, so that id is the real ssh.
    expect_run_outlives_its_sender(host, "loopback-host");
}

}  // namespace
}  // namespace brivet::testing
