#pragma once

// A temporary HOME whose `ssh` is a stand-in that runs the remote command on
// this machine with "remote" (in HOME) as the host's home, so the real
// embedded worker runs under the real python3. The remote home holds the fake
// `codex` and `claude` and a Git repository to work in.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent_runs/agent_fixture.hpp"
#include "common/json.hpp"
#include "platform/uuid.hpp"
#include "remote_workspaces/client.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::testing {

namespace fs = std::filesystem;

inline void install_program(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

inline std::string new_run_id(bool workflow = true) { return (workflow ? "workflow-" : "") + Uuid::random_v4().text(); }

// Waits up to 30 s for the condition; a failed test otherwise.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

inline bool is_terminal(const std::string& status) {
    return status == "completed" || status == "failed" || status == "cancelled" || status == "interrupted";
}

struct FollowedRun {
    remote_workspaces::RemoteRunPoll last;
    std::vector<std::string> lines;  // "stream: text", in order
};

// Polls from the cursor until the run ends, collecting every line once.
inline FollowedRun follow(const std::string& host, const std::string& run_id, std::uint64_t cursor = 0,
                          std::vector<std::string> lines = {}) {
    FollowedRun followed;
    followed.lines = std::move(lines);
    // A run of 65 MiB of output takes a minute of polls on a loaded machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < deadline) {
        auto polled = remote_workspaces::poll_run(host, run_id, cursor);
        if (!polled) {
            ADD_FAILURE() << polled.error().sentence;
            return followed;
        }
        EXPECT_GE(polled->cursor, cursor);
        cursor = polled->cursor;
        for (const auto& line : polled->lines) followed.lines.push_back(line.stream + ": " + line.text);
        followed.last = *polled;
        if (is_terminal(polled->status) && !polled->has_more) return followed;
        if (!polled->has_more) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the run did not end: " << run_id;
    return followed;
}

struct RemoteHome {
    TempHome home;
    fs::path remote = home / "remote";
    fs::path repository = remote / "work" / "repo";

    explicit RemoteHome(bool fake_ssh = true) {
        if (fake_ssh)
            install_program(fs::path(BRIVET_TESTS_DIR) / "remote_workspaces/fakes/ssh", home / ".local/bin/ssh");
        auto agent = fs::path(BRIVET_TEST_FAKES_DIR) / "fake_agent.sh";
        for (const char* name : {"codex", "claude"}) install_program(agent, remote / ".local/bin" / name);
        write_file(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.com\n");
        make_repository(repository);
        fs::permissions(remote, fs::perms::owner_all);
    }

    fs::path store() const { return remote / ".local/share/brivet/remote-runs/v1"; }
    fs::path job(const std::string& run_id) const { return store() / run_id; }
    Json status(const std::string& run_id) const { return Json::parse(read_file(job(run_id) / "status.json")); }

    // Each start of a fake agent on the host: its recorded folder.
    std::vector<fs::path> agent_calls() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(remote / "agent-calls", error)) found.push_back(entry.path());
        return found;
    }

    remote_workspaces::StartRequest start_request(const std::string& run_id, const std::string& prompt,
                                                  const std::string& agent = "codex",
                                                  const std::string& access = "workspace-write") const {
        return {"fake-host", repository.string(), run_id, agent, std::nullopt, access, prompt};
    }
};

// Starts a run from a child process (the application), kills that process and
// the ssh of the poll it was making, and follows the run from here: every line
// after the start's cursor arrives exactly once.
inline void expect_run_outlives_its_sender(RemoteHome& host, const std::string& alias) {
    auto run_id = new_run_id();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t sender = ::fork();
    ASSERT_GE(sender, 0);
    if (sender == 0) {
        // The application: it starts the run, reports the cursor, then is killed mid-poll.
        ::close(report[0]);
        auto request = host.start_request(run_id, "say first\nsleep 2\nlines 200\nsleep 1\nsay last\n");
        request.host = alias;
        auto started = remote_workspaces::start_run(request);
        std::string cursor = started ? std::to_string(started->cursor) : "failed";
        (void)!::write(report[1], cursor.data(), cursor.size());
        ::close(report[1]);
        for (;;) (void)remote_workspaces::poll_run(alias, run_id, started ? started->cursor : 0);
    }
    struct KillOnExit {
        pid_t pid;
        ~KillOnExit() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } sender_guard{sender};
    ::close(report[1]);
    char buffer[64] = {};
    auto got = ::read(report[0], buffer, sizeof buffer - 1);
    ::close(report[0]);
    ASSERT_GT(got, 0);
    ASSERT_NE(std::string(buffer), "failed");
    std::uint64_t cursor = std::stoull(buffer);
    // Wait for a poll of the sender to be under way, then kill its ssh and the sender itself.
    std::string start_ssh = read_file(host.home / "ssh-calls/pid");
    ASSERT_TRUE(eventually([&] { return read_file(host.home / "ssh-calls/pid") != start_ssh; }));
    pid_t ssh = std::stoi(read_file(host.home / "ssh-calls/pid"));
    ::kill(-ssh, SIGKILL);
    ::kill(sender, SIGKILL);

    auto followed = follow(alias, run_id, cursor);
    EXPECT_EQ(followed.last.status, "completed");
    std::vector<std::string> expected = {"stdout: first"};
    for (int i = 1; i <= 200; ++i) expected.push_back("stdout: line " + std::to_string(i) + " of the agent's output");
    expected.push_back("stdout: last");
    // The start's reply may already have carried the first line: the rest follows its cursor exactly once.
    if (cursor > 0) expected.erase(expected.begin());
    EXPECT_EQ(followed.lines, expected);
}

}  // namespace brivet::testing
