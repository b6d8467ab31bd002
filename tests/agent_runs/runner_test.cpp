/*
 * Starts small shell scripts through `spawn_streaming` and checks what reaches the recording app:
 * one event per output line, then a done event with the exit code or the reason for stopping.
 * Output arrives from other threads, so the tests wait for the done event before reading lines, or
 * poll when they must act while a run is alive. Supervised runs add a time limit, log files and a
 * future with the outcome. `AgentRuns` is the registry through which a live run is found and
 * cancelled by its id.
 */
#include "agent_runs/runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "agent_fixture.hpp"

namespace brivet::agent_runs {
namespace {

using testing::events_of;
using testing::lines_of;
using testing::read_file;
using testing::wait_for_done;

process::Command shell(const std::string& script) {
    process::Command command;
    command.argv = {"/bin/sh", "-c", script};
    return command;
}

class RunnerTest : public ::testing::Test {
protected:
    // The fixed label "test run" stands where callers name the program. On success the result
    // holds the run id that was passed in.
    Result<std::string> start(const std::string& run_id, const std::string& script,
                              std::optional<RunTracking> tracking = std::nullopt,
                              std::optional<std::string> input = std::nullopt) {
        return spawn_streaming(app, runs, shell(script), std::move(input), std::move(tracking), run_id, "test run");
    }
    // `emplace` creates the supervised part; without it the tracking would describe a run with no
    // time limit or outcome promise to use.
    static RunTracking supervised(std::chrono::milliseconds limit) {
        RunTracking tracking;
        tracking.supervised.emplace();
        tracking.supervised->time_limit = limit;
        return tracking;
    }

    // Members are destroyed in reverse order, so `runs` goes first, while the app and the folder
    // still exist.
    testing::TempDir dir;
    testing::RecordingApp app;
    AgentRuns runs;
};

TEST_F(RunnerTest, BlankLinesAreSkippedAndTheDoneEventFollowsTheLastLine) {
    // No input is given, so the closing `cat` can exit with 0 only if standard input reads as
    // ended at once. The blank and space-only lines must vanish, and `hello` must lose its
    // carriage return.
    ASSERT_EQ(start("r1", "printf '\\n\\n   \\nhello\\r\\n'; printf 'to stderr\\n' >&2; cat").value(), "r1");
    auto done = wait_for_done(app, "r1");
    EXPECT_EQ(
        done.dump(),
        R"({"runId":"r1","code":0,"error":null,"changedFiles":[],"commit":null,"commitError":null,"stoppedBy":null})");
    EXPECT_EQ(lines_of(app, "r1"), std::vector<std::string>{"hello"});
    EXPECT_EQ(lines_of(app, "r1", "stderr"), std::vector<std::string>{"to stderr"});
    // The event list is shared with the threads that emit into it, so it is read under the app's
    // mutex. Three events are expected: one line from each stream, then done.
    std::lock_guard lock(app.mutex);
    ASSERT_EQ(app.events.size(), 3u);
    EXPECT_EQ(app.events.back().first, "chief-of-staff://done");
}

TEST_F(RunnerTest, ThePromptArrivesOnStandardInputFollowedByEndOfFile) {
    // The loop leaves only at end of file, so `eof` is printed only if the input is closed after
    // the prompt; otherwise the run would hang.
    ASSERT_TRUE(
        start("r1", "while IFS= read -r line; do echo \"got $line\"; done; echo eof", std::nullopt, "first\nsecond\n"));
    wait_for_done(app, "r1");
    EXPECT_EQ(lines_of(app, "r1"), (std::vector<std::string>{"got first", "got second", "eof"}));
}

TEST_F(RunnerTest, TheExitStatusDecidesTheOutcome) {
    // `code` is JSON because a run killed by a signal has no exit code and reports null. The
    // script text doubles as the run id, which keeps the cases apart in the one recording app.
    struct Case {
        const char* script;
        Json code;
        const char* outcome;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"exit 0", 0, "done"},
             {"exit 3", 3, "failed"},
             {"kill -9 $$", nullptr, "failed"},
         }) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(start(c.script, c.script));
        auto done = wait_for_done(app, c.script);
        EXPECT_EQ(done["code"], c.code);
        // The outcome is rebuilt from the event; a null code leaves `outcome.code` unset, which
        // must read as "failed".
        AgentDone outcome;
        if (done["code"].is_number()) outcome.code = done["code"].get<int>();
        EXPECT_EQ(outcome_word(outcome), c.outcome);
    }
}

TEST_F(RunnerTest, ASupervisedRunPastItsTimeLimitIsKilledWithItsWholeGroup) {
    auto tracking = supervised(std::chrono::milliseconds(300));
    tracking.repository = dir.path();
    // The future has to be taken before `tracking` is moved into the run, because the promise
    // leaves with it.
    auto outcome = tracking.supervised->done.get_future();
    auto pid_file = (dir / "background.pid").string();
    ASSERT_TRUE(
        start("chief-job-1-1", "sleep 60 & echo $! > '" + pid_file + "'; echo started; sleep 60", std::move(tracking)));
    auto done = wait_for_done(app, "chief-job-1-1");
    EXPECT_EQ(done["stoppedBy"], "Workspace Code reached its 30-minute time limit.");
    EXPECT_EQ(done["code"], nullptr);
    EXPECT_EQ(outcome.get().stopped_by, done["stoppedBy"].get<std::string>());
    // The background `sleep` shares the shell's process group but is not the shell itself, so its
    // end shows that the kill reached the group.
    EXPECT_TRUE(testing::ends_soon(std::stoi(read_file(pid_file))));
}

TEST_F(RunnerTest, ASupervisedRunKeepsACappedErrorLogAndItsTerminalResult) {
    auto tracking = supervised(std::chrono::minutes(5));
    tracking.supervised->stderr_log = UniqueFd(::open((dir / "stderr.log").c_str(), O_WRONLY | O_CREAT, 0600));
    tracking.supervised->result_file = UniqueFd(::open((dir / "result.json").c_str(), O_RDWR | O_CREAT, 0600));
    std::string script =
        "head -c 70000 /dev/zero | tr '\\0' x >&2; echo >&2; echo later >&2;"
        "echo '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Finished.\"}'";
    ASSERT_TRUE(start("chief-job-2-1", script, std::move(tracking)));
    wait_for_done(app, "chief-job-2-1");
    // The log stops at 65536 bytes in all: the 70000-character line is cut to 65535 and its line
    // feed fills the last byte, leaving no room for `later`. The app still receives both lines,
    // the first at full length.
    EXPECT_EQ(read_file(dir / "stderr.log"), std::string(65535, 'x') + "\n");
    auto errors = lines_of(app, "chief-job-2-1", "stderr");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].size(), 70000u);
    // Only three fields of the result line are kept, in this order; `type` is dropped.
    EXPECT_EQ(read_file(dir / "result.json"), R"({"is_error":false,"subtype":"success","result":"Finished."})");
}

TEST_F(RunnerTest, CancellingKillsTheRunWhichStillReportsItsEnd) {
    // Cancelling an id that is not registered counts as success, so a caller need not know whether
    // the run has already ended.
    EXPECT_TRUE(cancel_local_agent(runs, "never-started"));
    ASSERT_TRUE(start("r1", "echo started; exec sleep 30"));
    while (lines_of(app, "r1").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(cancel_local_agent(runs, "r1"));
    auto done = wait_for_done(app, "r1");
    EXPECT_EQ(done["code"], nullptr);
    EXPECT_EQ(done["stoppedBy"], nullptr);
    EXPECT_TRUE(cancel_local_agent(runs, "r1"));  // ended and unregistered
}

TEST_F(RunnerTest, ANewerRunUnderTheSameIdStaysReachableAfterTheOlderEnds) {
    ASSERT_TRUE(start("same", "sleep 0.3"));
    ASSERT_TRUE(start("same", "exec sleep 30"));
    // The older run ends first; both report under the one id.
    while (events_of(app, "chief-of-staff://done", "same").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The older run's end must not remove the newer run's entry under the shared id, or the cancel
    // below would find nothing to kill.
    ASSERT_TRUE(runs.find("same").value());
    ASSERT_TRUE(cancel_local_agent(runs, "same"));
    // The deadline turns a missing second done event into a failed size check instead of an
    // endless loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events_of(app, "chief-of-staff://done", "same").size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto done = events_of(app, "chief-of-staff://done", "same");
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0]["code"], 0);
    EXPECT_EQ(done[1]["code"], nullptr);
}

TEST_F(RunnerTest, ARunEndsWithItsAgentWhateverStillHoldsItsOutput) {
    // The agent leaves a process behind that holds its output, and ends once
    // that process has told its id.
    auto leave_behind = [&](const std::string& how, const std::filesystem::path& pid_file) {
        return how + " sh -c 'echo $$ > \"$1\"; exec sleep 300' sh '" + pid_file.string() + "' & while [ ! -s '" +
               pid_file.string() + "' ]; do sleep 0.01; done; echo last words";
    };
    auto pid_in = [](const std::filesystem::path& file) { return static_cast<pid_t>(std::stoi(read_file(file))); };

    // A job's run: the process left a session of its own, out of the group's reach.
    auto tracking = supervised(std::chrono::minutes(5));
    tracking.repository = dir.path();
    ASSERT_TRUE(start("chief-job-3-1", leave_behind("setsid", dir / "escaped.pid"), std::move(tracking)));
    auto done = wait_for_done(app, "chief-job-3-1");
    EXPECT_EQ(done["code"], 0);
    EXPECT_EQ(lines_of(app, "chief-job-3-1"), std::vector<std::string>{"last words"});
    pid_t escaped = pid_in(dir / "escaped.pid");
    EXPECT_TRUE(testing::ends_soon(escaped)) << "the escaped process still runs";
    ::kill(escaped, SIGKILL);

    // A plain run keeps what it started, but its end is not held up by it.
    ASSERT_TRUE(start("r1", leave_behind("", dir / "background.pid")));
    // The leftover `sleep 300` still holds the output open here, so a run that waited for end of
    // file would not report done for five minutes.
    done = wait_for_done(app, "r1");
    EXPECT_EQ(done["code"], 0);
    EXPECT_EQ(lines_of(app, "r1"), std::vector<std::string>{"last words"});
    ::kill(pid_in(dir / "background.pid"), SIGKILL);
}

TEST_F(RunnerTest, AFloodOfOutputReachesThePageBoundedWithItsEndAndACountOfWhatWasSkipped) {
    constexpr int written = 1'000'000;
    ASSERT_TRUE(start("flood", "seq " + std::to_string(written)));
    auto done = wait_for_done(app, "flood");
    EXPECT_EQ(done["code"], 0);
    auto lines = lines_of(app, "flood");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::to_string(written)) << "the end of the output arrives";
    EXPECT_LT(lines.size(), 500'000u) << "a flood is not handed on whole";
    // Every line arrived or was counted as skipped, in order.
    std::size_t accounted = 0;
    int last = 0;
    bool in_order = true;
    for (const auto& line : lines) {
        if (line.starts_with("[Brivet skipped ")) {
            accounted += std::stoul(line.substr(16));
            continue;
        }
        ++accounted;
        in_order = in_order && std::stoi(line) > last;
        last = std::stoi(line);
    }
    EXPECT_EQ(accounted, static_cast<std::size_t>(written));
    EXPECT_TRUE(in_order);
}

TEST_F(RunnerTest, AProgramThatCannotStartIsReportedAndEmitsNothing) {
    process::Command command;
    command.argv = {(dir / "missing-agent").string()};
    // The failure comes back from the call itself, with the label "codex" in the sentence. Nothing
    // may stay registered and no event may be sent, since no run exists to end.
    auto started = spawn_streaming(app, runs, command, "prompt", std::nullopt, "r1", "codex");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().sentence,
              "Failed to start codex: " + (dir / "missing-agent").string() + ": No such file or directory");
    EXPECT_FALSE(runs.find("r1").value());
    std::lock_guard lock(app.mutex);
    EXPECT_TRUE(app.events.empty());
}

}  // namespace
}  // namespace brivet::agent_runs
