/*
 * Starts, polls and cancels coding runs on a fake remote host and checks the reported status, the
 * output lines and the files left behind. The prompt doubles as a script for the fake agent: "say
 * one" comes back as a stdout line, "exit 3" sets the exit status and "sleep 60" keeps the tool
 * alive. A run is known by its run ID alone, so a test passes the same ID to start_run, poll_run,
 * cancel_run and follow, and finds the saved job through host.job. Tests that damage or read saved
 * state first follow the run to its end or wait for its first line, since the run goes on in other
 * processes after start_run returns.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "remote_fixture.hpp"
#include "support/process_end.hpp"

namespace brivet::testing {
namespace {

using remote_workspaces::cancel_run;
using remote_workspaces::poll_run;
using remote_workspaces::start_run;

// Splits the recorded argument file at its newlines. Only text that ends in a newline becomes an
// entry, so "exec\n--json\n" gives two entries, a last piece without a newline is dropped, and an
// empty file gives an empty vector. An argument that itself held a newline would show up as two
// entries.
std::vector<std::string> argv_of(const fs::path& call) {
    std::vector<std::string> argv;
    std::string text = read_file(call / "argv");
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        argv.push_back(text.substr(start, end - start));
    }
    return argv;
}

// Follows one successful run and then looks at it from three sides: the lines that came back, what
// the tool was called with, and which cursors a later poll accepts.
TEST(RemoteRuns, ARunIsFollowedToItsEndWithEveryLineOnce) {
    RemoteHome host;
    auto run_id = new_run_id();
    auto started = start_run(host.start_request(run_id, "say one\nwarn two\nsay three\nexit 0\n"));
    ASSERT_TRUE(started) << started.error().sentence;
    EXPECT_EQ(started->run_id, run_id);
    auto followed = follow("fake-host", run_id);
    EXPECT_EQ(followed.last.status, "completed");
    EXPECT_EQ(followed.last.exit_code, 0);
    EXPECT_FALSE(followed.last.error);
    // Both stdout lines are expected before the stderr one although the prompt warns between them,
    // so this comparison says nothing about the order across the two streams. A line delivered
    // twice or lost would still make the vectors differ.
    EXPECT_EQ(followed.lines, (std::vector<std::string>{"stdout: one", "stdout: three", "stderr: two"}));

    // The tool ran once, in the repository, with the fixed non-interactive vector and the prompt on stdin.
    auto calls = host.agent_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(read_file(calls[0] / "cwd"), host.repository.string() + "\n");
    auto argv = argv_of(calls[0]);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 4),
              (std::vector<std::string>{"exec", "--json", "--color", "never"}));
    // The range below starts at end() - 7, which is only valid with at least seven entries.
    // Checking the two ends separately leaves room for arguments between the fixed head and the
    // fixed tail.
    ASSERT_GE(argv.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(argv.end() - 7, argv.end()),
              (std::vector<std::string>{"-s", "workspace-write", "-c", "web_search=\"live\"", "-c",
                                        "sandbox_workspace_write.network_access=true", "-"}));
    EXPECT_EQ(read_file(calls[0] / "stdin"), "say one\nwarn two\nsay three\nexit 0\n");
    // The account's own .local/bin has to come first in PATH, so a tool installed there is found
    // before one of the same name in a later directory.
    auto path_entries = read_file(calls[0] / "env-PATH");
    EXPECT_TRUE(path_entries.starts_with((host.remote / ".local/bin").string() + ":")) << path_entries;

    // A poll at the last cursor returns nothing more; one in the middle of a record is refused.
    auto again = poll_run("fake-host", run_id, followed.last.cursor);
    ASSERT_TRUE(again) << again.error().sentence;
    EXPECT_TRUE(again->lines.empty());
    // The cursor is a position in the saved journal, not a line number. Position 3 falls inside
    // the first record, and resuming there would return a torn record, so it is refused.
    auto torn = poll_run("fake-host", run_id, 3);
    ASSERT_FALSE(torn);
    EXPECT_EQ(torn.error().sentence, "REMOTE_INVALID_CURSOR: The remote output cursor is not a record boundary.");
    // One past the final cursor gets a different sentence from the torn one: here the position
    // lies after the end of the journal, not between two boundaries.
    auto beyond = poll_run("fake-host", run_id, followed.last.cursor + 1);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().sentence, "REMOTE_INVALID_CURSOR: The remote output cursor is beyond the saved journal.");
}

// A tool that exits with a failure of its own gives "failed" with its exit code, but no error
// text. The text is present when the run is stopped for exceeding an output limit, so the two
// kinds of failure can be told apart.
TEST(RemoteRuns, ExitStatusDecidesTheOutcome) {
    RemoteHome host;
    for (auto [prompt, status, code] : std::initializer_list<std::tuple<const char*, const char*, int>>{
             {"say fine\n", "completed", 0}, {"say broken\nexit 3\n", "failed", 3}}) {
        SCOPED_TRACE(prompt);
        auto run_id = new_run_id(false);
        ASSERT_TRUE(start_run(host.start_request(run_id, prompt, "claude", "read-only")));
        auto followed = follow("fake-host", run_id);
        EXPECT_EQ(followed.last.status, status);
        EXPECT_EQ(followed.last.exit_code, code);
        EXPECT_FALSE(followed.last.error);
    }
}

// Starting is idempotent per run ID: the same request again returns the saved state, and a
// different request under that ID is refused. Either way the agent is called just once, which
// makes it possible to repeat a start whose answer was lost.
TEST(RemoteRuns, TheSameStartTwiceStartsOnceAndAnotherRequestConflicts) {
    RemoteHome host;
    auto run_id = new_run_id();
    auto request = host.start_request(run_id, "say only once\n");
    ASSERT_TRUE(start_run(request));
    // Waiting for the end here makes the repeated start predictable. Without it the second reply
    // could report a run still in progress, with no line yet.
    follow("fake-host", run_id);
    auto repeated = start_run(request);
    ASSERT_TRUE(repeated) << repeated.error().sentence;
    EXPECT_EQ(repeated->status, "completed");
    ASSERT_EQ(repeated->lines.size(), 1u);
    EXPECT_EQ(repeated->lines[0].text, "only once");
    EXPECT_EQ(host.agent_calls().size(), 1u);

    for (auto change : std::initializer_list<std::function<void(remote_workspaces::StartRequest&)>>{
             [](auto& r) { r.prompt = "say something else\n"; },
             [](auto& r) { r.access = "full-access"; },
             [](auto& r) { r.model = "gpt-5"; },
             [](auto& r) { r.agent = "claude"; },
         }) {
        // Each change is applied to a new copy of the first request, so every conflict comes from
        // exactly one differing field and the changes do not add up.
        auto other = request;
        change(other);
        auto conflicting = start_run(other);
        ASSERT_FALSE(conflicting);
        EXPECT_EQ(conflicting.error().sentence,
                  "REMOTE_RUN_CONFLICT: This run identity belongs to a different request. No execution was repeated.");
    }
    EXPECT_EQ(host.agent_calls().size(), 1u);
}

// A cancel may arrive before its start. It is remembered under the run ID, so the late start
// answers with the cancelled state, creates no job directory and never calls the agent.
TEST(RemoteRuns, ACancelBeforeTheStartLeavesATombstone) {
    RemoteHome host;
    auto run_id = new_run_id();
    // Cancel, start and poll must all give this same reply. Whole objects are compared, so an
    // additional field or a missing null fails the test too.
    Json cancelled_reply = Json::parse(R"({"runId":"","status":"cancelled","cursor":0,"lines":[],"hasMore":false,
                                           "exitCode":null,"error":null})");
    cancelled_reply["runId"] = run_id;
    auto cancelled = cancel_run("fake-host", run_id);
    ASSERT_TRUE(cancelled) << cancelled.error().sentence;
    EXPECT_EQ(remote_workspaces::to_json(*cancelled), cancelled_reply);
    auto started = start_run(host.start_request(run_id, "say never\n"));
    ASSERT_TRUE(started) << started.error().sentence;
    EXPECT_EQ(remote_workspaces::to_json(*started), cancelled_reply);
    EXPECT_FALSE(fs::exists(host.job(run_id)));
    auto polled = poll_run("fake-host", run_id, 0);
    ASSERT_TRUE(polled);
    EXPECT_EQ(remote_workspaces::to_json(*polled), cancelled_reply);
    // A cancelled run that never started has no journal, so 0 is accepted as a cursor and 10 is
    // refused instead of being answered with an empty page.
    auto later = poll_run("fake-host", run_id, 10);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().sentence, "REMOTE_INVALID_CURSOR: The cancelled run has no output at this cursor.");
    EXPECT_TRUE(host.agent_calls().empty());
}

TEST(RemoteRuns, AnUnknownRunIsNotFound) {
    RemoteHome host;
    auto polled = poll_run("fake-host", new_run_id(), 0);
    ASSERT_FALSE(polled);
    EXPECT_EQ(polled.error().sentence,
              "REMOTE_RUN_NOT_FOUND: The remote run was not found. It has not been restarted.");
}

// The tool starts a child in the background and then sleeps. Cancelling must end both, or the
// child would go on working in the repository after the run is reported as cancelled.
TEST(RemoteRuns, ACancelStopsTheRunningToolsWholeGroup) {
    RemoteHome host;
    auto run_id = new_run_id();
    ASSERT_TRUE(start_run(host.start_request(run_id, "say started\nbackground 60\nsleep 60\n")));
    // The first output line proves that the tool is running. A cancel sent earlier could meet a
    // run without a tool process and would then show nothing about stopping the group.
    ASSERT_TRUE(eventually([&] {
        auto polled = poll_run("fake-host", run_id, 0);
        return polled && !polled->lines.empty();
    }));
    auto calls = host.agent_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The child's process ID is written by the tool after its first line, so the file may not be
    // there yet when the poll above succeeds.
    ASSERT_TRUE(eventually([&] { return fs::exists(calls[0] / "background"); }));
    auto background = std::stoi(read_file(calls[0] / "background"));

    auto cancelled = cancel_run("fake-host", run_id);
    ASSERT_TRUE(cancelled) << cancelled.error().sentence;
    // Cancel may answer while the tool is still shutting down, so both states are valid here. The
    // follow below waits for the final one.
    EXPECT_TRUE(cancelled->status == "cancelling" || cancelled->status == "cancelled") << cancelled->status;
    auto followed = follow("fake-host", run_id);
    EXPECT_EQ(followed.last.status, "cancelled");
    // Death by a signal is reported as the negated signal number. SIGTERM is 15 on Linux and
    // macOS, so the code is -15 and cannot be mistaken for an ordinary exit status.
    EXPECT_EQ(followed.last.exit_code, -SIGTERM);
    EXPECT_FALSE(followed.last.error);
    EXPECT_EQ(followed.lines, std::vector<std::string>{"stdout: started"});
    // The tool's own child went with it.
    EXPECT_TRUE(testing::ends_soon(background, std::chrono::seconds(30)));
}

// Two limits are tested: the length of a single line and the total output of a run. Exceeding
// either one marks the run as failed with the same sentence.
TEST(RemoteRuns, OutputLimitsStopTheRun) {
    RemoteHome host;
    const std::string notice =
        "stdout: [Remote output line omitted: stream limit exceeded. The full log remains on the remote host.]";
    const std::string limit_sentence = "The remote coding run exceeded its output limit.";
    struct Case {
        std::string prompt, status;
        std::optional<std::string> error;
        std::vector<std::string> lines;
    };
    // The longest line that is kept has 1,048,575 characters. With one more, 1,048,576, the line
    // is replaced by the notice and the run fails, yet the later line "after" is still delivered.
    std::string longest_kept = "stdout: " + std::string(1'048'575, 'x');
    std::string huge_lines;
    // Each of these lines is within the limit for one line, so only their sum can fail the run.
    // After 64 lines the total is 67,072,000 characters, and the 65th would bring it to
    // 68,120,000.
    for (int i = 0; i < 65; ++i) huge_lines += "long 1048000\n";
    for (const auto& c : std::initializer_list<Case>{
             {"long 1048575\nsay after\n", "completed", std::nullopt, {longest_kept, "stdout: after"}},
             {"long 1048576\nsay after\n", "failed", limit_sentence, {notice, "stdout: after"}},
             {huge_lines, "failed", limit_sentence, {}},
         }) {
        SCOPED_TRACE(c.prompt.substr(0, 20));
        auto run_id = new_run_id();
        ASSERT_TRUE(start_run(host.start_request(run_id, c.prompt)));
        auto followed = follow("fake-host", run_id);
        EXPECT_EQ(followed.last.status, c.status);
        EXPECT_EQ(followed.last.error, c.error);
        // An empty list means that the exact lines are not compared. For the huge output the test
        // asks only for at least 64 lines, as where the cut falls within the rest is left open.
        if (!c.lines.empty()) {
            EXPECT_EQ(followed.lines, c.lines);
        }
        if (c.lines.empty()) {
            EXPECT_GE(followed.lines.size(), 64u);
        }
        // The saved output of the last case alone is about 67 million characters, so each job is
        // removed as soon as it has been checked.
        fs::remove_all(host.job(run_id));
    }
}

TEST(RemoteRuns, ARunOutlivesItsTransportAndTheProcessThatStartedIt) {
    RemoteHome host;
    expect_run_outlives_its_sender(host, "fake-host");
}

// SIGKILL cannot be caught, so the supervisor has no chance to stop its tool or record an end. The
// status file goes on saying "running", and a poll has to work out from its age that nobody looks
// after the run any more.
TEST(RemoteRuns, AKilledSupervisorTurnsTheRunInterruptedAndCancelStillStopsTheTool) {
    RemoteHome host;
    auto run_id = new_run_id();
    ASSERT_TRUE(start_run(host.start_request(run_id, "say started\nsleep 60\n")));
    // Both conditions matter: the process IDs read below come from the status file, and the line
    // must already be saved because it is counted after the supervisor is gone.
    ASSERT_TRUE(eventually([&] {
        auto polled = poll_run("fake-host", run_id, 0);
        return polled && polled->status == "running" && !polled->lines.empty();
    }));
    auto status = host.status(run_id);
    pid_t supervisor = status["workerPid"].get<int>();
    pid_t tool = status["processPid"].get<int>();
    ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
    // Not yet past the grace period: still running.
    auto polled = poll_run("fake-host", run_id, 0);
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled->status, "running");
    // Eleven seconds later, as far as the record knows.
    status["updatedAt"] = status["updatedAt"].get<double>() - 11;
    write_file(host.job(run_id) / "status.json", status.dump());
    polled = poll_run("fake-host", run_id, 0);
    ASSERT_TRUE(polled) << polled.error().sentence;
    EXPECT_EQ(polled->status, "interrupted");
    EXPECT_EQ(
        polled->error,
        "The remote supervisor is no longer available. Check the saved output before continuing; this run has not "
        "been restarted.");
    ASSERT_EQ(polled->lines.size(), 1u);

    // Cancelling an interrupted run still works without a supervisor. It replaces "interrupted"
    // with "cancelled", clears the error text, keeps the saved line and ends the tool that was
    // left running.
    auto cancelled = cancel_run("fake-host", run_id);
    ASSERT_TRUE(cancelled) << cancelled.error().sentence;
    EXPECT_EQ(cancelled->status, "cancelled");
    EXPECT_FALSE(cancelled->error);
    EXPECT_EQ(cancelled->lines.size(), 1u);
    EXPECT_TRUE(testing::ends_soon(tool, std::chrono::seconds(30)));
}

// Every case damages the storage of a finished run in one way and expects the next poll to refuse
// it rather than read it. The saved data itself stays intact, so the refusal can only come from
// the ownership, mode or link checks.
TEST(RemoteRuns, UnsafeStorageIsNeverFollowed) {
    struct Case {
        std::string name;
        std::function<void(RemoteHome&, const std::string&)> damage;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"group-writable root",
              [](RemoteHome&h, const std::string&) {
                  fs::permissions(h.store(), fs::perms::group_write, fs::perm_options::add);
              },
              "REMOTE_UNSAFE_STORAGE: Remote job storage must be a private directory owned by this SSH account."},
             {"job directory replaced by a link",
              [](RemoteHome&h, const std::string&run_id) {
                  // The job is moved and linked back under its old path. Reading through the link
                  // would find the same files, so this shows that the link itself is refused.
                  fs::rename(h.job(run_id), h.remote / "elsewhere");
                  fs::create_directory_symlink(h.remote / "elsewhere", h.job(run_id));
              },
              "REMOTE_UNSAFE_STORAGE: Remote job storage must be a private directory owned by this SSH account."},
             {"status file readable by others",
              [](RemoteHome&h, const std::string&run_id) {
                  fs::permissions(h.job(run_id) / "status.json", fs::perms::others_read, fs::perm_options::add);
              },
              "REMOTE_UNSAFE_STORAGE: A remote job file is not private regular storage."},
             {"linked parent",
              [](RemoteHome&h, const std::string&) {
                  // Here the link sits above the storage directory, which keeps its own mode and
                  // owner. Looking only at the last directory of the path would miss it, so the
                  // parents need a check as well.
                  fs::rename(h.remote / ".local/share", h.remote / "share-elsewhere");
                  fs::create_directory_symlink(h.remote / "share-elsewhere", h.remote / ".local/share");
              },
              "REMOTE_UNSAFE_STORAGE: Remote job storage cannot traverse symlinked parent directories."},
         }) {
        SCOPED_TRACE(c.name);
        // The damage is permanent, so each case gets a host of its own.
        RemoteHome host;
        auto run_id = new_run_id();
        ASSERT_TRUE(start_run(host.start_request(run_id, "say hello\n")));
        // The run must be over before the storage is changed, or its supervisor could still be
        // writing to files that are being moved.
        follow("fake-host", run_id);
        c.damage(host, run_id);
        auto polled = poll_run("fake-host", run_id, 0);
        ASSERT_FALSE(polled);
        EXPECT_EQ(polled.error().sentence, c.sentence);
    }
}

// A start refused for its path or its tool must leave no job directory behind, so the run ID is
// not tied to a job that never ran.
TEST(RemoteRuns, AStartTheHostCannotHonourStoresNothing) {
    RemoteHome host;
    fs::create_directories(host.remote / "work/odd[dir]");
    make_repository(host.remote / "work/odd[dir]");
    fs::create_directory_symlink(host.repository, host.remote / "link");
    struct Case {
        remote_workspaces::StartRequest request;
        std::string sentence;
    };
    // Builds an otherwise valid request and replaces only its path. Each call makes a new run ID,
    // so no case can run into the conflict rule of another.
    auto with = [&](std::string path, std::string agent, std::string access) {
        auto request = host.start_request(new_run_id(), "say hi\n", agent, access);
        request.path = path;
        return request;
    };
    // Without the program, the third case has a valid path and can fail only because its tool is
    // missing.
    fs::remove(host.remote / ".local/bin/claude");
    // An empty sentence marks the case that must start. It shows that brackets in a path are no
    // obstacle for codex, in contrast to the claude request after the loop.
    for (const auto& c : std::initializer_list<Case>{
             {with((host.remote / "work/odd[dir]").string(), "codex", "read-only"), ""},
             {with((host.remote / "link").string(), "codex", "read-only"),
              "REMOTE_PATH_CHANGED: The remote workspace path changed. Probe and save its canonical directory before "
              "running."},
             {with(host.repository.string(), "claude", "read-only"),
              "REMOTE_TOOL_UNAVAILABLE: The selected coding CLI is not installed on this remote host."},
         }) {
        SCOPED_TRACE(c.request.path);
        auto started = start_run(c.request);
        if (c.sentence.empty()) {
            EXPECT_TRUE(started) << started.error().sentence;
            continue;
        }
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().sentence, c.sentence);
        EXPECT_FALSE(fs::exists(host.job(c.request.run_id)));
    }
    // Claude cannot fence a workspace whose path reads as a glob.
    install_program(fs::path(BRIVET_TEST_FAKES_DIR) / "fake_agent.sh", host.remote / ".local/bin/claude");
    auto request = with((host.remote / "work/odd[dir]").string(), "claude", "workspace-write");
    auto started = start_run(request);
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error().sentence,
        "REMOTE_INVALID_PATH: Claude sandbox paths must be absolute literal directories without glob characters.");
    EXPECT_FALSE(fs::exists(host.job(request.run_id)));
}

}  // namespace
}  // namespace brivet::testing
