// The command lines of an attempt: git that runs nothing a repository's own
// configuration names, and the confined Codex and Claude runs.

#include "chief_jobs/launch_profiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "agent_runs/agent_fixture.hpp"
#include "common/json.hpp"
#include "platform/files.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chief_jobs {
namespace {

using ::brivet::testing::git;
using ::brivet::testing::read_file;
using ::brivet::testing::write_file;
namespace fs = std::filesystem;

// A program that leaves a mark when anything runs it.
fs::path marking_program(const fs::path& dir, const std::string& name) {
    // The mark is written to an absolute path, so it lands in this directory wherever the program
    // is run from or copied to. The closing cat passes input through, so a filter would return the
    // content unchanged and the mark is what reveals it.
    auto program = dir / name;
    write_file(program, "#!/bin/sh\ntouch '" + (dir / ("ran-" + name)).string() + "'\ncat\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(ChiefJobGit, RunsNoProgramTheRepositoryConfigurationNames) {
    ::brivet::testing::TempHome home;
    // The commits below need an author, and the temporary home has no Git configuration of its
    // own.
    write_file(home / ".gitconfig", "[user]\n\tname = Test Person\n\temail = test@example.com\n");
    auto repo = home / "repo";
    auto marks = home / "marks";
    fs::create_directories(marks);
    write_file(repo / "notes.txt", "notes\n");
    // The attributes tie text files to a filter and a diff driver by name. Nothing runs for them
    // until the configuration below gives those names programs, so the setup commits leave no
    // marks.
    write_file(repo / ".gitattributes", "*.txt filter=tidy diff=pretty\n");
    ::brivet::testing::make_repository(repo);
    // The two branches hold different notes.txt contents, so switching between them really
    // rewrites the file, which is when a smudge or process filter would be called.
    git(repo, {"checkout", "-q", "-b", "other"});
    write_file(repo / "notes.txt", "other\n");
    git(repo, {"commit", "-q", "-am", "other"});
    git(repo, {"checkout", "-q", "main"});
    // What an agent outside its sandbox could leave in the checkout's configuration.
    git(repo, {"config", "filter.tidy.clean", marking_program(marks, "clean").string()});
    git(repo, {"config", "filter.tidy.smudge", marking_program(marks, "smudge").string()});
    git(repo, {"config", "filter.tidy.process", marking_program(marks, "process").string()});
    git(repo, {"config", "diff.pretty.textconv", marking_program(marks, "textconv").string()});
    git(repo, {"config", "core.fsmonitor", marking_program(marks, "fsmonitor").string()});
    // Git looks for hooks in core.hooksPath when it is set and in .git/hooks otherwise. The
    // programs go into both, so merely ignoring the setting would still leave marks.
    auto hooks = home / "hooks";
    fs::create_directories(hooks);
    for (const char* hook : {"post-checkout", "post-index-change", "reference-transaction"}) {
        fs::copy_file(marking_program(marks, hook), hooks / hook);
        fs::copy_file(hooks / hook, repo / ".git/hooks" / hook);
    }
    git(repo, {"config", "core.hooksPath", hooks.string()});

    // Going to the other branch and back gives the checkout hooks and filters two chances to run,
    // and leaves "notes" in the file for the status check.
    ASSERT_TRUE(chief_jobs::git(repo, {"checkout", "--detach", "other"}));
    ASSERT_TRUE(chief_jobs::git(repo, {"checkout", "--detach", "main"}));
    // Same size, new content and time: only the clean filter could tell whether it changed.
    write_file(repo / "notes.txt", "NOTES\n");
    auto status = chief_jobs::git(repo, {"status", "--porcelain", "--ignore-submodules=dirty"});
    ASSERT_TRUE(status) << status.error().sentence;
    // The M in the second column means changed in the working tree but not staged. Status has to
    // find this by comparing content without help from the configured clean filter.
    EXPECT_EQ(*status, " M notes.txt\n");
    EXPECT_TRUE(chief_jobs::git(repo, {"rev-parse", "HEAD"}));
    // The names are gathered rather than counted, so a failure says which program was run.
    std::vector<std::string> ran;
    for (const auto& entry : fs::directory_iterator(marks)) {
        if (entry.path().filename().string().starts_with("ran-")) ran.push_back(entry.path().filename());
    }
    EXPECT_EQ(ran, std::vector<std::string>{});
}

TEST(ChiefJobGit, NamesTheFailingCommand) {
    ::brivet::testing::TempHome home;
    // The source repository does not exist, so Git starts and then fails; the sentence is chosen
    // for the clone step.
    EXPECT_EQ(chief_jobs::git(home.dir.path(), {"clone", "--no-local", "--no-checkout", "--", (home / "none").string(),
                                                (home / "copy").string()})
                  .error()
                  .sentence,
              "Git could not clone the job checkout.");
    // The directory named here is never created, so no git can be found. Failing to start has its
    // own sentence, apart from a command that ran and failed.
    home.env.set("PATH", (home / "empty").string());
    EXPECT_EQ(chief_jobs::git(home.dir.path(), {"rev-parse", "HEAD"}).error().sentence, "Could not start Git.");
}

TEST(ChiefJobProfiles, CodexRunsConfinedToItsCheckout) {
    process::Command command;
    // The caller supplies just the executable; the profile appends the arguments behind it.
    command.argv = {"/home/person/.local/bin/codex"};
    ASSERT_TRUE(codex_worker_arguments(command, "/jobs/abc/attempt-1.result.txt", "gpt-5-codex"));
    // The complete list is compared, so an added, lost or moved option fails the test. The
    // executable's own path also appears in the filesystem permissions as readable, beside a
    // writable workspace whose .git is read-only.
    EXPECT_EQ(
        command.argv,
        (std::vector<std::string>{
            "/home/person/.local/bin/codex",
            "exec",
            "--json",
            "--color",
            "never",
            "--output-last-message",
            "/jobs/abc/attempt-1.result.txt",
            "--ignore-user-config",
            "--ignore-rules",
            "--ephemeral",
            "--disable",
            "hooks",
            "--disable",
            "plugins",
            "--disable",
            "apps",
            "-c",
            R"(approval_policy="never")",
            "-c",
            R"(default_permissions="brivet_directory")",
            "-c",
            R"(permissions.brivet_directory.filesystem={":minimal"="read",":workspace_roots"={"."="write",".git"="read"},"/home/person/.local/bin/codex"="read"})",
            "-c",
            "project_root_markers=[]",
            "-c",
            R"(shell_environment_policy.inherit="none")",
            "-c",
            "allow_login_shell=false",
            "-c",
            R"(web_search="disabled")",
            "--model",
            "gpt-5-codex",
            "-"}));
    // The program path is copied into the permissions, where a bare name would not identify a
    // file. The caller has to resolve it first.
    process::Command relative;
    relative.argv = {"codex"};
    EXPECT_EQ(codex_worker_arguments(relative, "/r.txt", std::nullopt).error().sentence,
              "The scoped Codex runner requires a resolved executable path.");
}

TEST(ChiefJobProfiles, ClaudeRunsInItsSandboxWithItsSettingsSorted) {
    process::Command command;
    command.argv = {"/usr/bin/claude"};
    ASSERT_TRUE(claude_worker_profile(command, "/data/jobs/abc/attempt-2", "/home/person"));
    // The settings travel as one JSON argument, so its keys must come out in a fixed order for
    // this comparison. Reading is denied for the home and for the checkout's parent, which holds
    // the job's other attempts and logs, while the checkout itself is allowed and its .git is
    // closed to writing.
    std::vector<std::string> expected = {
        "/usr/bin/claude",
        "-p",
        "--output-format",
        "stream-json",
        "--verbose",
        "--strict-mcp-config",
        "--mcp-config",
        R"({"mcpServers":{}})",
        "--no-session-persistence",
        "--restricted",
        "--safe-mode",
        "--permission-mode",
        "acceptEdits",
        "--permission-prompts",
        "none",
        "--tools",
        "Read,Glob,Grep,Edit,Write,Bash",
        "--allowedTools",
        "Read,Glob,Grep,Edit,Write,Bash",
        "--settings",
        R"({"permissions":{"blockReadsOutsideWorkingDirectories":true},)"
        R"("sandbox":{"allowUnsandboxedCommands":false,"autoAllowBashIfSandboxed":false,)"
        R"("enabled":true,"failIfUnavailable":true,"filesystem":{)"
        R"("allowRead":["/data/jobs/abc/attempt-2"],)"
        R"("denyRead":["/home/person","/data/jobs/abc"],)"
        R"("denyWrite":["/data/jobs/abc/attempt-2/.git"]},)"
        R"("network":{"allowedDomains":[],"strictAllowlist":true}}})"};
    EXPECT_EQ(command.argv, expected);
    ASSERT_TRUE(command.env);
    // The environment is searched for one entry rather than compared whole, so other entries do
    // not affect the test.
    EXPECT_NE(std::find(command.env->begin(), command.env->end(), "CLAUDE_CODE_SUBPROCESS_ENV_SCRUB=1"),
              command.env->end());

    struct Case {
        fs::path checkout, home;
        std::string sentence;
    };
    // Brackets and stars are refused because a path with pattern characters might match more than
    // one directory. A relative path gets the same sentence, a path that is not UTF-8 another, and
    // the root a third although it is absolute and literal.
    for (const auto& c : std::initializer_list<Case>{
             {"/data/jobs/abc/attempt-1", "/home/[person]",
              "Claude worker paths must be absolute literal directories."},
             {"/data/jobs/a*c/attempt-1", "/home/person", "Claude worker paths must be absolute literal directories."},
             {"attempt-1", "/home/person", "Claude worker paths must be absolute literal directories."},
             {"/data/jobs/abc/attempt-1", "home", "Claude worker paths must be absolute literal directories."},
             {"/data/jobs/\xff/attempt-1", "/home/person", "Invalid Claude worker path."},
             {"/", "/home/person", "Invalid coding checkout."},
         }) {
        SCOPED_TRACE(c.checkout.string() + " " + c.home.string());
        process::Command refused;
        refused.argv = {"/usr/bin/claude"};
        EXPECT_EQ(claude_worker_profile(refused, c.checkout, c.home).error().sentence, c.sentence);
        // A refusal leaves no half-built command line: the executable is still the only argument.
        EXPECT_EQ(refused.argv.size(), 1u);
    }
}

TEST(ChiefJobProfiles, ReadsClaudesTerminalResult) {
    ::brivet::testing::TempDir dir;
    // The reader takes an open descriptor, not a path, so the helper writes the file and opens it
    // afresh for each content. The outcome is folded into one string that tells success, lack of
    // success and error apart.
    auto outcome = [&](const std::string& content) {
        write_file(dir / "result.json", content);
        auto file = files::open_no_follow(dir / "result.json", O_RDONLY);
        auto read = claude_terminal_result(file->get());
        return read ? (read->success ? "success: " : "unsuccessful: ") + read->text : read.error().sentence;
    };
    // Success needs both is_error false and the subtype "success". When either disagrees, the text
    // is still returned, but marked unsuccessful.
    EXPECT_EQ(outcome(R"({"is_error":false,"subtype":"success","result":"Fixed it."})"), "success: Fixed it.");
    EXPECT_EQ(outcome(R"({"is_error":false,"subtype":"error_max_turns","result":"Ran out."})"),
              "unsuccessful: Ran out.");
    EXPECT_EQ(outcome(R"({"is_error":true,"subtype":"success","result":"Odd."})"), "unsuccessful: Odd.");
    EXPECT_EQ(outcome(R"({"is_error":false,"subtype":"success","result":"x","cost":1})"), "success: x");
    const std::string invalid = "Claude exited without a valid terminal result.";
    // An empty file, a missing subtype, a flag that is not a boolean, a repeated result and a cut
    // document all count as no result, not as an unsuccessful one.
    for (const std::string& content :
         {std::string(""), std::string(R"({"is_error":false,"result":"x"})"),
          std::string(R"({"is_error":"no","subtype":"success","result":"x"})"),
          std::string(R"({"is_error":false,"subtype":"success","result":"x","result":"y"})"),
          std::string(R"({"is_error":false,"subtype":"success","res)")}) {
        SCOPED_TRACE(content);
        EXPECT_EQ(outcome(content), invalid);
    }
    const std::string head = R"({"is_error":false,"subtype":"success","result":")";
    // The two subtracted bytes are the closing quote and brace, so the document comes to exactly
    // 65536 bytes, the largest size accepted.
    std::string whole = head + std::string(65536 - head.size() - 2, 'r') + "\"}";
    ASSERT_EQ(whole.size(), 65536u);
    EXPECT_EQ(outcome(whole).substr(0, 10), "success: r");
    // The extra letter goes inside the result string, so the 65537 bytes are still valid JSON and
    // size alone causes the refusal.
    whole.insert(head.size(), "r");
    EXPECT_EQ(outcome(whole), "Claude returned an oversized terminal result.");
}

}  // namespace
}  // namespace brivet::chief_jobs
