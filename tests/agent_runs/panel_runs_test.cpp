/*
 * Runs fake agents in a temporary repository and checks what a panel run does from start to end. A
 * run is refused or started, its output lines and final event arrive at the recording app, and a
 * successful one is committed and tagged. Stop, steering, cancel and application close act on it
 * while it lives. The runs work on other threads, so the tests wait for a line before they
 * interfere and for the done event before they look at results.
 */
#include "agent_runs/panel_runs.hpp"

#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "agent_runs/commands.hpp"
#include "agent_runs/runner.hpp"
#include "credential_session/session.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/keychain.hpp"
#include "remote_runs/lifecycle.hpp"
#include "support/command_runner.hpp"

namespace brivet::agent_runs {
namespace {

using testing::git;
using testing::lines_of;
using testing::read_file;
using testing::wait_for_done;
using testing::write_file;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The prompt is in none of these vectors, since it goes through standard input. An absent model
// leaves the flag out, while an empty one is still passed as `--model ""`. Only codex gets the
// project path as an argument.
TEST(AgentArgumentsTest, EachAgentAndAccessGetsItsArgumentVector) {
    struct Case {
        const char* agent;
        std::optional<std::string> model;
        bool full_access;
        Strings args;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"claude",
              std::nullopt,
              false,
              {"-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "acceptEdits"}},
             {"claude",
              "opus",
              true,
              {"--model", "opus", "-p", "--output-format", "stream-json", "--verbose",
               "--dangerously-skip-permissions"}},
             {"codex",
              std::nullopt,
              false,
              {"exec", "--json", "--color", "never", "--skip-git-repo-check", "-C", "/p", "-s", "workspace-write",
               "-"}},
             {"codex",
              "",
              true,
              {"exec", "--json", "--color", "never", "--skip-git-repo-check", "-C", "/p",
               "--dangerously-bypass-approvals-and-sandbox", "--model", "", "-"}},
         }) {
        SCOPED_TRACE(c.agent);
        EXPECT_EQ(agent_arguments(c.agent, c.model, c.full_access, "/p").value(), c.args);
    }
    EXPECT_EQ(agent_arguments("gemini", std::nullopt, false, "/p").error().sentence, "Unknown agent `gemini`");
}

// Gives each test a repository, a fake home with recording agents, and keys held in memory.
// Members are built in the order they are declared and destroyed in reverse, so those that others
// are made from (home, keychain, the chat journal and repositories) have to stay above their
// users.
class PanelRunsTest : public ::testing::Test {
protected:
    PanelRunsTest() {
        testing::make_repository(project);
        // Comes after the repository is made, because canonical() fails on a path that does not
        // exist. The agent reports its folder with links resolved, so expected paths are built
        // from this one.
        root = fs::canonical(project);
        // Both values end in "-secret", which lets a test search all events for either key at
        // once.
        keychain->put({"app.brivet.desktop.providers", "OPENAI_API_KEY"}, "sk-openai-secret");
        keychain->put({"app.brivet.desktop.providers", "ANTHROPIC_API_KEY"}, "sk-anthropic-secret");
        // With the variables gone from the environment, a key the agent sees can only have come
        // from the keychain, and a missing one was really not passed.
        home.home.env.unset("OPENAI_API_KEY").unset("ANTHROPIC_API_KEY");
    }

    // Starts a run without a model choice and without full access. The plan text contains the run
    // id, so the history file can be matched to its run.
    Result<std::string> run(const std::string& run_id, const std::string& prompt, const std::string& agent = "claude",
                            const std::string& commit_message = "Agent work") {
        return run_agent(app, runs, keys,
                         {run_id, agent, std::nullopt, prompt, false, "# plan of " + run_id + "\n", commit_message});
    }
    std::string recorded(const fs::path& call, const std::string& name) { return read_file(call / name); }

    testing::AgentHome home;
    fs::path project = home.project;
    fs::path root;
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    credential_session::CredentialSession keys{keychain};
    testing::RecordingApp app;
    AgentRuns runs;
    chat_history::ChatJournal chat_journal;
    brivet_versions::Repositories repositories;
    std::shared_ptr<remote_runs::RemoteRuns> remote =
        std::make_shared<remote_runs::RemoteRuns>(remote_runs::default_services(chat_journal, repositories));
};

// Both agents run in the same project one after the other, each compared with what it recorded
// about its own process: arguments, folder, input and environment.
TEST_F(PanelRunsTest, TheAgentRunsInTheProjectRootWithThePromptAndOnlyItsOwnKey) {
    struct Case {
        const char* agent;
        const char* own_key;
        const char* other_key;
        std::string argv;
    };
    for (const auto& c :
         std::initializer_list<Case>{{"claude", "ANTHROPIC_API_KEY", "OPENAI_API_KEY",
                                      "-p\n--output-format\nstream-json\n--verbose\n--permission-mode\nacceptEdits\n"},
                                     {"codex", "OPENAI_API_KEY", "ANTHROPIC_API_KEY",
                                      "exec\n--json\n--color\nnever\n--skip-git-repo-check\n-C\n" + root.string() +
                                          "\n-s\nworkspace-write\n-\n"}}) {
        SCOPED_TRACE(c.agent);
        std::string run_id = std::string(c.agent) + "-20250101-120000-x1";
        ASSERT_EQ(run(run_id, "say hello from the agent\n", c.agent).value(), run_id);
        auto done = wait_for_done(app, run_id);
        EXPECT_EQ(done["code"], 0);
        EXPECT_EQ(lines_of(app, run_id), Strings{"hello from the agent"});
        // The newest call belongs to this case, as the earlier agent's call is still in the list.
        auto call = home.calls().back();
        EXPECT_EQ(recorded(call, "name"), std::string(c.agent) + "\n");
        EXPECT_EQ(recorded(call, "argv"), c.argv);
        EXPECT_EQ(recorded(call, "cwd"), root.string() + "\n");
        EXPECT_EQ(recorded(call, "stdin"), "say hello from the agent\n");
        EXPECT_EQ(recorded(call, "env-PATH"), search_path() + "\n");
        EXPECT_EQ(recorded(call, "env-NO_COLOR"), "1\n");
        EXPECT_EQ(recorded(call, "env-FORCE_COLOR"), "0\n");
        EXPECT_EQ(recorded(call, std::string("env-") + c.own_key),
                  keychain->stored({"app.brivet.desktop.providers", c.own_key}).value() + "\n");
        // The fake agent leaves no file for a variable that was not set, so absence here means the
        // other provider's key never reached it.
        EXPECT_FALSE(fs::exists(call / (std::string("env-") + c.other_key)));
    }
    // Events are added from the runs' threads, so the list is read only under the app's lock.
    std::lock_guard lock(app.mutex);
    for (const auto& [name, payload] : app.events) EXPECT_EQ(payload.dump().find("-secret"), std::string::npos);
}

TEST_F(PanelRunsTest, ASuccessfulRunCommitsExactlyTheFilesItChangedAndTagsTheRelease) {
    // An edit that was there before the run must stay out of the commit; the status check below
    // finds it still modified and unstaged.
    write_file(project / "README.md", "edited by hand before the run\n");
    // Space, apostrophe and a non-ASCII letter in one name, to catch a path that is quoted or
    // escaped on its way to Git.
    std::string quoted = "it's caf\xC3\xA9.txt";
    ASSERT_TRUE(run("run-1", "write " + quoted + "\nwrite notes.md\nsay done\n"));
    auto done = wait_for_done(app, "run-1");
    EXPECT_EQ(done["changedFiles"], Json::parse(R"([")" + quoted + R"(", "notes.md"])"));
    EXPECT_EQ(done["commit"], "v0.1.1");
    EXPECT_EQ(done["commitError"], nullptr);
    // quotePath=false makes Git print the accented name as it is instead of as octal escapes. The
    // commit also holds two files of the coordination folder which the run's changedFiles does not
    // list, while the history file is not part of it.
    EXPECT_EQ(git(project, {"-c", "core.quotePath=false", "show", "--name-only", "--format=%s", "v0.1.1"}),
              "Agent work\n\n.brivet/agents/.gitignore\n.brivet/agents/PROTOCOL.md\n" + quoted + "\nnotes.md");
    EXPECT_EQ(git(project, {"status", "--porcelain", "README.md"}), " M README.md");
    EXPECT_EQ(read_file(project / ".brivet/agents/history/run-1.md"),
              "# plan of run-1\n\n\n## Panel result\n\n- status: done\n- exit code: 0\n");
}

// Three ways to end without a commit: a message of blanks, nothing changed, and a failing exit
// code. None counts as a commit error. The a.txt of the first case still lies uncommitted during
// the second, so what counts is what the run itself changed.
TEST_F(PanelRunsTest, NoCommitWithoutAMessageOrWithoutChanges) {
    struct Case {
        const char* run_id;
        const char* prompt;
        const char* message;
    };
    for (const auto& c : std::initializer_list<Case>{{"blank-message", "write a.txt\n", "   "},
                                                     {"no-change", "say nothing to do\n", "Agent work"},
                                                     {"failed", "write b.txt\nexit 2\n", "Agent work"}}) {
        SCOPED_TRACE(c.run_id);
        ASSERT_TRUE(run(c.run_id, c.prompt, "codex", c.message));
        auto done = wait_for_done(app, c.run_id);
        EXPECT_EQ(done["commit"], nullptr);
        EXPECT_EQ(done["commitError"], nullptr);
    }
    EXPECT_EQ(git(project, {"tag"}), "");
}

TEST_F(PanelRunsTest, ARequestedStopEndsTheRunWithItsReasonAndNoCommit) {
    // The file is written before the line is printed, so once the line has arrived the change is
    // certain to be there. The long sleep keeps the run alive for the stop.
    ASSERT_TRUE(run("run-1", "write changed.txt\nsay working\nsleep 30\n"));
    while (lines_of(app, "run-1").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(request_stop("run-1", "  conflicts with run-2 \n"));
    auto done = wait_for_done(app, "run-1");
    // The blanks and the line break around the reason are gone, both here and in the history file.
    EXPECT_EQ(done["stoppedBy"], "conflicts with run-2");
    EXPECT_EQ(done["code"], nullptr);
    EXPECT_EQ(done["changedFiles"], Json::parse(R"(["changed.txt"])"));
    EXPECT_EQ(done["commit"], nullptr);
    EXPECT_TRUE(
        read_file(project / ".brivet/agents/history/run-1.md").ends_with("- stopped because: conflicts with run-2\n"));
    // The request file is removed with the run; left behind, it could stop a later run of the same
    // id.
    EXPECT_FALSE(fs::exists(project / ".brivet/agents/control/run-1.stop"));
}

TEST_F(PanelRunsTest, SteeringReachesOnlyALiveRun) {
    ASSERT_TRUE(run("run-1", "say working\nsleep 30\n"));
    ASSERT_TRUE(steer_agent(runs, "run-1", " prefer the small fix "));
    auto inbox = project / ".brivet/agents/messages/run-1";
    // Just one message was sent, so the first entry is the note, although directory iteration has
    // no fixed order.
    auto note = fs::directory_iterator(inbox)->path();
    EXPECT_TRUE(note.filename().string().starts_with("user-"));
    // The message keeps its surrounding blanks: it is tested for being empty but passed on
    // unchanged.
    EXPECT_TRUE(read_file(note).ends_with("\n\n prefer the small fix \n"));
    EXPECT_EQ(steer_agent(runs, "run-1", " \n").error().sentence, "Message is empty");

    // A cancel, unlike a requested stop, leaves no reason in the done event.
    ASSERT_TRUE(cancel_agent(runs, *remote, "run-1"));
    auto done = wait_for_done(app, "run-1");
    EXPECT_EQ(done["stoppedBy"], nullptr);
    EXPECT_EQ(steer_agent(runs, "run-1", "too late").error().sentence,
              "This run has already ended. Queue a follow-up instead.");
    EXPECT_FALSE(fs::exists(inbox));
}

// The fake agent's background child keeps the output pipes open: were it left
// alive, the run would not even report its end until the child finished.
TEST_F(PanelRunsTest, NothingTheAgentStartedOutlivesTheRun) {
    enum class End { Cancel, Stop, Exit };
    struct Case {
        const char* run_id;
        End end;
        Json stopped_by;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"cancelled", End::Cancel, nullptr}, {"stopped", End::Stop, "enough"}, {"exited", End::Exit, nullptr}}) {
        SCOPED_TRACE(c.run_id);
        // In the Exit case the agent quits by itself with code 0 while its background child would
        // go on for a minute, so cleaning up must not depend on a stop or cancel.
        std::string rest = c.end == End::Exit ? "exit 0\n" : "sleep 60\n";
        // The child is started before the line is printed, so its process id has been recorded by
        // the time the loop below sees output.
        ASSERT_TRUE(run(c.run_id, "background 60\nsay working\n" + rest));
        while (lines_of(app, c.run_id).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto call = home.calls().back();
        if (c.end == End::Cancel) {
            ASSERT_TRUE(cancel_agent(runs, *remote, c.run_id));
        }
        if (c.end == End::Stop) {
            ASSERT_TRUE(request_stop(c.run_id, "enough"));
        }
        auto done = wait_for_done(app, c.run_id);
        EXPECT_EQ(done["stoppedBy"], c.stopped_by);
        EXPECT_EQ(done["code"], c.end == End::Exit ? Json(0) : Json(nullptr));
        // The folder of a call is named after the agent's process id, and its `background` file
        // holds the id of the child. Both must be gone.
        EXPECT_TRUE(testing::ends_soon(std::stoi(call.filename().string())));
        EXPECT_TRUE(testing::ends_soon(std::stoi(recorded(call, "background"))));
    }
}

// Only the page follows a panel run: once the application closes, nothing
// would show or commit what the agent goes on doing. Other runs are left to
// their own modules.
TEST_F(PanelRunsTest, ThePanelsRunsEndWhenTheApplicationCloses) {
    ASSERT_TRUE(run("panel-run", "background 60\nsay working\nsleep 60\n"));
    process::Command other;
    // exec replaces the shell with sleep, so the run consists of a single process.
    other.argv = {"/bin/sh", "-c", "echo other; exec sleep 60"};
    // Started through spawn_streaming directly and not through run_agent, which makes it a run the
    // panel does not own.
    ASSERT_TRUE(spawn_streaming(app, runs, std::move(other), std::nullopt, std::nullopt, "other-run", "other run"));
    while (lines_of(app, "panel-run").empty() || lines_of(app, "other-run").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto call = home.calls().back();

    stop_runs_ending_with_app(runs);
    EXPECT_EQ(wait_for_done(app, "panel-run")["code"], nullptr);
    EXPECT_TRUE(testing::ends_soon(std::stoi(call.filename().string())));
    EXPECT_TRUE(testing::ends_soon(std::stoi(recorded(call, "background"))));
    EXPECT_TRUE(runs.find("other-run").value());
    // The surviving run is ended and waited for here, so it no longer reports to the app and the
    // run list when the fixture destroys them.
    ASSERT_TRUE(cancel_local_agent(runs, "other-run"));
    wait_for_done(app, "other-run");
}

TEST_F(PanelRunsTest, StartRefusalsNameTheirCause) {
    fs::remove(home.home / ".local/bin/codex");
    // With a gemini file in place, the refusal has to come from the agent's name and not from a
    // failed search for its program.
    testing::write_file(home.home / ".local/bin/gemini", "#!/bin/sh\n");
    struct Case {
        const char* run_id;
        const char* agent;
        std::string sentence;
    };
    // The ids fail on being empty, a space, a dot, a slash and a non-ASCII letter. `chief-job-1-1`
    // has only the kinds of characters that `run-1` has, and is refused all the same.
    for (const auto& c : std::initializer_list<Case>{
             {"", "claude", "Invalid run id"},
             {"has space", "claude", "Invalid run id"},
             {"dot.ted", "claude", "Invalid run id"},
             {"sl/ash", "claude", "Invalid run id"},
             {"caf\xC3\xA9", "claude", "Invalid run id"},
             {"chief-job-1-1", "claude", "Invalid run id"},
             {"run-1", "codex", "Could not find the `codex` CLI. Install it or add it to your PATH."},
             {"run-1", "gemini", "Unknown agent `gemini`"},
         }) {
        SCOPED_TRACE(c.run_id);
        EXPECT_EQ(run(c.run_id, "say hi\n", c.agent).error().sentence, c.sentence);
    }
    // Every refusal has to come before the first side effect: no agent was started and no
    // coordination folder was created.
    EXPECT_TRUE(home.calls().empty());
    EXPECT_FALSE(fs::exists(project / ".brivet"));
}

// The link leads to an empty folder outside the project. That it is still empty afterwards shows
// that nothing was written through it before the refusal.
TEST_F(PanelRunsTest, ALinkPlantedAtTheCoordinationFolderStopsTheRunBeforeItStarts) {
    testing::TempDir elsewhere;
    fs::create_directories(project / ".brivet");
    fs::create_symlink(elsewhere.path(), project / ".brivet/agents");
    auto started = run("run-1", "say hi\n");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().sentence,
              (root / ".brivet/agents").string() + ": is a symbolic link, which is not followed here");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_TRUE(home.calls().empty());
}

TEST_F(PanelRunsTest, TheCommandsReadTheirArgumentsAndAnswer) {
    // The command table works on its own state, separate from the fixture's runs, so no run is
    // alive in any of these calls.
    testing::CommandRunner runner;
    runner.state.manage<AgentRuns>();
    runner.state.manage<remote_runs::RemoteRuns>(remote_runs::default_services(chat_journal, repositories));
    runner.state.manage<credential_session::CredentialSession>(std::make_shared<keychain::MemoryKeychain>());
    register_commands(runner.table);
    EXPECT_EQ(runner.call("cancel_agent", {{"runId", "unknown"}}).value(), nullptr);
    // No run-9 exists, and the request is still written and answered with success: it is a file
    // left for a run to find, not a message to a live one.
    EXPECT_EQ(runner.call("request_stop", {{"runId", "run-9"}, {"reason", "enough"}}).value(), nullptr);
    EXPECT_EQ(read_file(project / ".brivet/agents/control/run-9.stop"), "enough");
    // An id that is refused for starting a panel run is accepted here, and the answer is about the
    // run being over.
    EXPECT_EQ(runner.call("steer_agent", {{"runId", "chief-job-3-1"}, {"message", "hi"}}).error().sentence,
              "This run has already ended. Queue a follow-up instead.");
    EXPECT_EQ(runner
                  .call("run_agent", {{"runId", "bad id"},
                                      {"agent", "claude"},
                                      {"prompt", ""},
                                      {"fullAccess", false},
                                      {"planSeed", ""},
                                      {"commitMessage", ""}})
                  .error()
                  .sentence,
              "Invalid run id");
}

}  // namespace
}  // namespace brivet::agent_runs
