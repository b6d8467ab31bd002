#include "agent_runs/self_update.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "agent_fixture.hpp"
#include "common/json_reader.hpp"
#include "platform/executable_lookup.hpp"

namespace brivet::agent_runs {
namespace {

using testing::git;
using testing::lines_of;
using testing::permission_bits;
using testing::read_file;
using testing::wait_for_done;
using testing::write_file;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The version this test binary was built with, which differs from the checkout's tag 1.8.3 in
// meaning: it is what the running instance reports about itself.
const std::string version = BRIVET_VERSION;

void write_program(const fs::path& path, const std::string& text) {
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

class SelfUpdateTest : public ::testing::Test {
protected:
    // The version to deploy is read from a tag on HEAD, so the repository must exist before it is
    // tagged. `root` is the canonical path because the code reports and runs in resolved paths,
    // while the environment variable gets the path as the fixture spells it.
    SelfUpdateTest() {
        fs::copy_file(fs::path(BRIVET_TEST_FAKES_DIR) / "install_app_stand_in.mjs", project / "scripts/install-app.mjs",
                      fs::copy_options::overwrite_existing);
        testing::make_repository(project);
        git(project, {"tag", "v1.8.3"});
        root = fs::canonical(project);
        home.home.env.set("BRIVET_DESKTOP_DIR", project.string());
    }

    // How the install script was started, one record per start, oldest first.
    std::vector<Json> install_calls() {
        std::vector<Json> calls;
        std::error_code error;
        std::vector<fs::path> files;
        // If no call was recorded the folder is missing; the error code form then yields an empty
        // range instead of throwing, so the result is an empty list.
        for (const auto& entry : fs::directory_iterator(home.home / "install-calls", error)) {
            files.push_back(entry.path());
        }
        // Records are ordered by write time, which is what lets the tests take `back()` as the
        // latest start.
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
        for (const auto& file : files) calls.push_back(Json::parse(read_file(file)));
        return calls;
    }

    fs::path releases() { return home.home / "data/app.brivet.desktop/releases"; }

    // `home` has to be declared before `project`, which is initialised from it.
    testing::AgentHome home;
    fs::path project = home.project;
    fs::path root;
    testing::RecordingApp app;
    AgentRuns runs;
};

TEST_F(SelfUpdateTest, TheDeploymentArgumentIsTheOneAfterItsFirstOccurrence) {
    struct Case {
        Strings arguments;
        std::optional<std::string> version;
    };
    // In the second case the flag appears twice and 1.8.3 wins over 2.0.0. A flag with nothing
    // after it gives no version, just like a missing flag.
    for (const auto& c : std::initializer_list<Case>{
             {{"--brivet-deployment", "1.8.3"}, "1.8.3"},
             {{"--automation", "--brivet-deployment", "1.8.3", "--brivet-deployment", "2.0.0"}, "1.8.3"},
             {{"--brivet-deployment"}, std::nullopt},
             {{"1.8.3"}, std::nullopt},
             {{}, std::nullopt},
         }) {
        EXPECT_EQ(deployment_version(c.arguments), c.version);
    }
}

TEST_F(SelfUpdateTest, OnlyAnInstanceStartedForItsOwnReleaseWritesItsReadyMarker) {
    fs::path marker = releases() / ("." + version + ".ready");
    // No releases directory: nothing is written and nothing created.
    app.start_arguments = {"--brivet-deployment", version};
    ASSERT_TRUE(agent_workspace(app, std::nullopt));
    EXPECT_FALSE(fs::exists(releases()));

    fs::create_directories(releases());
    // Each of these falls short in one way: another version, a flag without a value, a version
    // without the flag, and no arguments. `agent_workspace` still succeeds for all four, so the
    // marker is a side effect that never decides its result.
    for (const Strings& arguments :
         std::initializer_list<Strings>{{"--brivet-deployment", "999.0.0"}, {"--brivet-deployment"}, {version}, {}}) {
        app.start_arguments = arguments;
        ASSERT_TRUE(agent_workspace(app, std::nullopt));
        EXPECT_FALSE(fs::exists(marker));
    }
    app.start_arguments = {"--brivet-deployment", version};
    ASSERT_TRUE(agent_workspace(app, std::nullopt));
    // The marker holds the process id of the instance that came up, with no line feed after it.
    EXPECT_EQ(read_file(marker), std::to_string(::getpid()));
}

TEST_F(SelfUpdateTest, TheWorkspaceNamesTheCheckoutTheAgentsTheVersionAndAReleasesLaunchFailure) {
    fs::create_directories(releases());
    // The failure note is looked up by the version the caller expects. Its text comes back
    // unchanged, including the leading spaces and the line feed.
    write_file(releases() / ".1.8.3.failed", "  Brivet 1.8.3 quit with status 3 before it came up.\n");
    // With its program gone, `codexPath` must be null while the rest of the workspace is still
    // reported.
    fs::remove(home.home / ".local/bin/codex");

    auto workspace = agent_workspace(app, "1.8.3").value();
    EXPECT_EQ(workspace.dump(), Json({{"projectDir", root.string()},
                                      {"codexPath", nullptr},
                                      {"claudePath", (home.home / ".local/bin/claude").string()},
                                      {"version", version},
                                      {"launchFailure", "  Brivet 1.8.3 quit with status 3 before it came up.\n"}})
                                    .dump());
    // Only the exact three-part form without `v` finds the note: 1.8 and v1.8.3 are not that form,
    // and 1.8.4 has no note. Each gives null, not an error.
    for (const char* expected : {"1.8", "v1.8.3", "1.8.4"}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(agent_workspace(app, std::string(expected)).value()["launchFailure"], nullptr);
    }
    // `BRIVET_DESKTOP_DIR` still names a good checkout, yet the call fails: a wrong
    // `BRIVET_PROJECT_DIR` is reported rather than passed over.
    home.home.env.set("BRIVET_PROJECT_DIR", (home.home / "nowhere").string());
    EXPECT_TRUE(agent_workspace(app, std::nullopt)
                    .error()
                    .sentence.starts_with("The Brivet source directory is unavailable or invalid: "));
}

TEST_F(SelfUpdateTest, ARebuildRunsTheInstallScriptOnTheTaggedVersionAndStreamsItsOutput) {
    for (bool install : {false, true}) {
        std::string run_id = install ? "deploy-with-deps" : "deploy";
        ASSERT_TRUE(rebuild_native(app, runs, run_id, install));
        EXPECT_EQ(wait_for_done(app, run_id)["code"], 0);
        EXPECT_EQ(lines_of(app, run_id),
                  (Strings{"compiling 1.8.3",
                           "Installed Brivet 1.8.3 at " + home.home.dir.path().string() + "/releases/1.8.3"}));
        auto call = install_calls().back();
        // The tag `v1.8.3` on HEAD reaches the script as `1.8.3`, without the `v`. The flag for
        // dependencies is added only when asked for.
        Strings argv = {"build", "1.8.3"};
        if (install) argv.emplace_back("--install-deps");
        EXPECT_EQ(call["argv"], Json(argv));
        EXPECT_EQ(call["cwd"], root.string());
        EXPECT_EQ(call["desktopDir"], root.string());
        EXPECT_EQ(call["projectDir"], root.string());
        EXPECT_EQ(call["path"], search_path());
    }
    // Nothing of the run was committed: deployments are not tracked runs.
    EXPECT_EQ(git(project, {"tag", "--points-at", "HEAD"}), "v1.8.3");

    // The empty commit moves HEAD off the tagged commit, so there is no version to build and the
    // script is not reached.
    git(project, {"commit", "-q", "--allow-empty", "-m", "untagged"});
    EXPECT_EQ(rebuild_native(app, runs, "untagged", false).error().sentence,
              root.string() + " HEAD needs a version tag before deployment.");
}

TEST_F(SelfUpdateTest, RestartQuitsOnlyWhenTheHelperAnswersReady) {
    struct Case {
        const char* answer;
        std::chrono::milliseconds limit;  // an answer ends the wait at once: only a hang waits it out
        std::optional<std::string> error;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"ready", std::chrono::seconds(60), std::nullopt},
             {"silent", std::chrono::seconds(60),
              "The relaunch helper could not lock and verify the installed Brivet bundle."},
             {"hang", std::chrono::seconds(1),
              "The relaunch helper did not answer in time. Brivet keeps running this release."},
         }) {
        SCOPED_TRACE(c.answer);
        write_file(home.home / "relaunch-answer", c.answer);
        // Both counters are read before the call because the cases share one app and one record
        // folder; each case is judged by what it adds.
        int quits = app.quits;
        std::size_t calls = install_calls().size();
        // The three answers cover the three ends of the wait: a helper that says ready makes the
        // app quit once, one that ends without the answer and one that outlasts the limit each
        // give an error and leave the app running.
        auto restarted = restart_app(app, "1.8.3", c.limit);
        if (c.error) {
            ASSERT_FALSE(restarted);
            EXPECT_EQ(restarted.error().sentence, *c.error);
            EXPECT_EQ(app.quits, quits);
        } else {
            EXPECT_TRUE(restarted);
            EXPECT_EQ(app.quits, quits + 1);
        }
        // A helper killed at the time limit may not have got as far as noting its start.
        if (std::string_view(c.answer) == "hang") continue;
        ASSERT_EQ(install_calls().size(), calls + 1);
        auto call = install_calls().back();
        // The helper receives the version and the id of the process that is asking to be replaced.
        EXPECT_EQ(call["argv"], Json(Strings{"relaunch", "1.8.3", std::to_string(::getpid())}));
        EXPECT_EQ(call["cwd"], root.string());
        EXPECT_EQ(call["path"], search_path());
    }
    std::size_t started = install_calls().size();
    // The version is checked before the helper starts, so the count of starts must not move. It
    // takes the form without `v`, with three parts and no leading zero.
    for (const char* bad : {"v1.8.3", "1.8", "01.8.3", ""}) {
        EXPECT_EQ(restart_app(app, bad).error().sentence, "Invalid deployment version.");
    }
    EXPECT_EQ(install_calls().size(), started);
}

class MobileDeployTest : public SelfUpdateTest {
protected:
    MobileDeployTest() {
        write_program(home.home / ".local/bin/pnpm",
                      "#!/bin/sh\n"
                      "printf '%s|%s|%s|%s\\n' \"$*\" \"$PWD\" \"$BRIVET_RELEASE\" \"$EXPO_PUBLIC_BRIVET_API_URL\" "
                      ">> \"$HOME/pnpm-calls\"\n"
                      "echo \"pnpm $1 done\"\n");
        write_file(mobile / "package.json", "{}\n");
        write_file(mobile / "app.json", "{}\n");
        testing::make_repository(mobile);
        git(mobile, {"tag", "v0.4.7"});
        mobile_root = fs::canonical(mobile);
    }
    fs::path mobile = home.project / "app";
    fs::path mobile_root;
};

TEST_F(MobileDeployTest, EachKindOfReleaseRunsItsPnpmScriptsWithTheReleaseInTheEnvironment) {
    // Every recorded call must end with this text, so both the install step and the script after
    // it are shown to get the same folder and environment.
    std::string context = "|" + mobile_root.string() + "|v0.4.7|https://api.brivet.app\n";
    ASSERT_TRUE(deploy_mobile(app, runs, "store", true));
    // Waiting here matters for the record: both deployments append to the same file, and
    // overlapping runs could mix their lines.
    EXPECT_EQ(wait_for_done(app, "store")["code"], 0);
    ASSERT_TRUE(deploy_mobile(app, runs, "update", false));
    EXPECT_EQ(wait_for_done(app, "update")["code"], 0);
    EXPECT_EQ(lines_of(app, "update"), (Strings{"pnpm install done", "pnpm run done"}));
    // The last argument of `deploy_mobile` selects the kind: true runs the iOS build, false the
    // over-the-air update. Both begin with an install from the frozen lockfile. The arguments are
    // recorded joined by spaces, so the message appears without quotes.
    EXPECT_EQ(read_file(home.home / "pnpm-calls"),
              "install --frozen-lockfile" + context + "run build:ios --non-interactive --wait" + context +
                  "install --frozen-lockfile" + context + "run ota:update --non-interactive --message Brivet v0.4.7" +
                  context);
}

TEST_F(MobileDeployTest, NothingIsPublishedFromAnUnfitMobileCheckout) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string error;
    };
    // The damage adds up, since every case spoils the same checkout, and that fixes the order of
    // the checks. In the second case `notes.txt` is still there, yet the missing tag is reported;
    // in the third both earlier faults remain, yet the missing project is reported. Reordering the
    // cases would change the expected errors.
    for (const auto& c : std::initializer_list<Case>{
             {"untracked file", [&] { write_file(mobile / "notes.txt", "draft\n"); },
              "The mobile checkout contains unrelated uncommitted changes. Commit or move them before publishing."},
             {"untagged",
              [&] {
                  git(mobile, {"commit", "-q", "--allow-empty", "-m", "later"});
              },
              mobile_root.string() + " HEAD needs a version tag before deployment."},
             {"no app.json", [&] { fs::remove(mobile / "app.json"); },
              "The Brivet mobile project is unavailable: " + root.string() + "/app"},
         }) {
        SCOPED_TRACE(c.what);
        c.spoil();
        EXPECT_EQ(deploy_mobile(app, runs, "mobile", false).error().sentence, c.error);
    }
    // All three refusals must come before the first `pnpm` start, or this file would exist.
    EXPECT_FALSE(fs::exists(home.home / "pnpm-calls"));
}

class TerminalTest : public SelfUpdateTest {
protected:
    // The second argument is the script, as the first is `-e`. Arguments are written before the
    // refusal check, and the script runs in the foreground with its output kept in
    // `terminal-screen`.
    TerminalTest() {
        // Runs the script it is given, as a terminal window would, and
        // records its arguments; refuses when told to.
        write_program(home.home / ".local/bin/x-terminal-emulator",
                      "#!/bin/sh\n"
                      "printf '%s\\n' \"$@\" > \"$HOME/terminal-argv\"\n"
                      "[ -e \"$HOME/terminal-refuses\" ] && exit 3\n"
                      "TERM=dumb \"$2\" > \"$HOME/terminal-screen\" 2>&1\n");
    }
    fs::path dir() { return home.home / "run/brivet-chief-of-staff"; }

    std::vector<fs::path> files_in_dir() {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir(), error)) found.push_back(entry.path());
        // Sorting puts the script before its prompt: both names share a stem, and `.command` comes
        // before `.prompt.md`. The test below relies on that order.
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(TerminalTest, TheAgentOpensInATerminalOnThePromptFromAPrivateFolder) {
    // The backticks, the quote and `$HOME` would all be altered if the shell expanded the prompt
    // instead of passing it on as data.
    std::string prompt = "Fix the failing build.\nIt's in `src/app` ($HOME stays literal).\n\n";
    // The stand-in terminal ends with the session: waiting for its end sees the whole session.
    ASSERT_TRUE(debug_in_terminal("claude", prompt, std::chrono::seconds(20)));
    EXPECT_EQ(permission_bits(dir()), 0700u);
    auto made = files_in_dir();
    ASSERT_EQ(made.size(), 2u);
    fs::path script = made[0], prompt_file = made[1];
    EXPECT_TRUE(script.filename().string().starts_with("debug-") && script.extension() == ".command");
    EXPECT_EQ(prompt_file.filename().string(), script.stem().string() + ".prompt.md");
    EXPECT_EQ(permission_bits(script), 0755u);
    EXPECT_EQ(read_file(prompt_file), prompt);
    EXPECT_EQ(read_file(home.home / "terminal-argv"), "-e\n" + script.string() + "\n");

    // The agent started in the project root with the prompt, less its
    // trailing line feeds, as its only argument.
    auto call = home.calls().back();
    // The prompt ended in two line feeds and the agent received none; the one expected here ends
    // the recorded argument.
    EXPECT_EQ(read_file(call / "argv"), "Fix the failing build.\nIt's in `src/app` ($HOME stays literal).\n");
    EXPECT_EQ(read_file(call / "cwd"), root.string() + "\n");
    EXPECT_EQ(read_file(call / "env-PATH"), search_path() + "\n");
    EXPECT_NE(read_file(home.home / "terminal-screen").find("debugging with claude"), std::string::npos);
}

TEST_F(TerminalTest, RefusalsAndUnsafeFoldersAreReportedAndUnknownAgentsWriteNothing) {
    // An unknown agent and a missing program are both refused before the folder is made, which the
    // check on `dir()` below confirms.
    EXPECT_EQ(debug_in_terminal("opencode", "hi").error().sentence, "Unknown agent `opencode`");
    fs::remove(home.home / ".local/bin/codex");
    EXPECT_EQ(debug_in_terminal("codex", "hi").error().sentence,
              "Could not find the `codex` CLI. Install it or add it to your PATH.");
    EXPECT_FALSE(fs::exists(dir()));

    write_file(home.home / "terminal-refuses", "");
    EXPECT_EQ(debug_in_terminal("claude", "hi", std::chrono::seconds(20)).error().sentence,
              "The terminal refused to open the debug session.");

    // A folder another user could reach, or a link in its place, is not used.
    fs::remove_all(dir());
    fs::create_directories(home.home / "elsewhere");
    fs::create_directory_symlink(home.home / "elsewhere", dir());
    EXPECT_FALSE(debug_in_terminal("claude", "hi"));
    // `remove` takes away the link itself and leaves `elsewhere` in place, so that folder can
    // still be checked for stray files at the end.
    fs::remove(dir());
    fs::create_directory(dir());
    // This makes the mode 0705, which lets other users list and enter the folder. It must be
    // refused as it stands, with no script or prompt written into it.
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_FALSE(debug_in_terminal("claude", "hi"));
    EXPECT_TRUE(fs::is_empty(home.home / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(dir()));
}

}  // namespace
}  // namespace brivet::agent_runs
