// The arguments that confine Codex and Claude to an access level.

#include "coding_tools/profiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brivet::coding_tools {
namespace {

using Access = CodingToolAccess;
using Strings = std::vector<std::string>;

// Copies what a profile appended after the first `before` arguments. The count must not exceed the
// present size, or the range would start past the end.
Strings added(process::Command& command, std::size_t before) {
    return Strings(command.argv.begin() + static_cast<std::ptrdiff_t>(before), command.argv.end());
}

// The path is absolute because the read-only profile needs a resolved executable and names it in
// its file permissions. These three arguments are the 3 that the test passes to added().
process::Command codex() {
    process::Command command;
    command.argv = {"/usr/local/bin/codex", "exec", "--json"};
    return command;
}

// Entries have the form NAME=value. Matching the name together with "=" keeps PATH from matching
// PATHEXT=x, and the value starts one past the name's length: "PATH=/bin" is cut at 5 and gives
// "/bin". An unset environment and a missing variable both give no value.
std::optional<std::string> variable(const process::Command& command, const std::string& name) {
    if (!command.env) return std::nullopt;
    for (const auto& entry : *command.env) {
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

TEST(CodexToolProfile, EachAccessGetsItsArguments) {
    // Both writable levels begin with these arguments. The lists are compared whole, so a change
    // of order fails as surely as a missing flag.
    const Strings common = {"--ignore-user-config",
                            "--ignore-rules",
                            "--ephemeral",
                            "--disable",
                            "hooks",
                            "--disable",
                            "plugins",
                            "--disable",
                            "apps",
                            "-c",
                            R"(approval_policy="never")"};
    // Works on a copy, so the shared prefix stays intact for the next row.
    auto with = [&](Strings tail) {
        Strings all = common;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        Access access;
        Strings arguments;
    };
    for (const auto& c : std::initializer_list<Case>{
             {Access::WorkspaceWrite,
              with({"-s", "workspace-write", "-c", R"(web_search="live")", "-c",
                    "sandbox_workspace_write.network_access=true", "--disable", "multi_agent"})},
             {Access::FullAccess,
              with({"-s", "danger-full-access", "-c", R"(web_search="live")", "--disable", "multi_agent"})},
         }) {
        SCOPED_TRACE(std::string(access_text(c.access)));
        auto command = codex();
        // Stops the test on a refusal, since the argument list of a refused command would say
        // nothing about the level.
        ASSERT_TRUE(codex_profile(command, c.access));
        EXPECT_EQ(added(command, 3), c.arguments);
        EXPECT_FALSE(command.env);
    }

    // Read-only is the project's confined directory, read only, without sub-agents.
    auto command = codex();
    ASSERT_TRUE(codex_profile(command, Access::ReadOnly));
    auto arguments = added(command, 3);
    // The next line steps back two from the end, which needs at least two arguments.
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(Strings(arguments.end() - 2, arguments.end()), (Strings{"--disable", "multi_agent"}));
    // The two literals join into a single argument, which must also grant read access to the
    // executable taken from the command's first argument. Only its presence is checked, not its
    // position.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(),
                        R"(permissions.brivet_directory.filesystem={":minimal"="read",":workspace_roots"={"."="read"},)"
                        R"("/usr/local/bin/codex"="read"})"),
              arguments.end());
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), R"(web_search="disabled")"), arguments.end());

    // A bare "codex" is a name to look up, not a path, so there is no file to put into the read
    // permission above.
    process::Command bare;
    bare.argv = {"codex"};
    EXPECT_EQ(codex_profile(bare, Access::ReadOnly).error().sentence,
              "The scoped Codex runner requires a resolved executable path.");
}

// Each command starts empty, so its argument list afterwards is the whole profile.
TEST(ClaudeToolProfile, EachAccessGetsItsArgumentsAndWorkspaceWriteItsSandbox) {
    process::Command full;
    // "/" is accepted for full access and read-only, and so is a home with brackets below. The
    // next test shows workspace-write refusing both.
    ASSERT_TRUE(claude_profile(full, Access::FullAccess, "/", "/home/ada"));
    EXPECT_EQ(full.argv, (Strings{"--safe-mode", "--permission-mode", "bypassPermissions", "--permission-prompts",
                                  "none", "--tools", "default", "--settings", R"({"sandbox":{"enabled":false}})"}));

    process::Command read_only;
    ASSERT_TRUE(claude_profile(read_only, Access::ReadOnly, "/", "/home/[ada]"));
    EXPECT_EQ(read_only.argv,
              (Strings{"--restricted", "--safe-mode", "--permission-prompts", "none", "--permission-mode", "dontAsk",
                       "--allowedTools", "Read,Glob,Grep", "--tools", "Read,Glob,Grep"}));
    EXPECT_FALSE(read_only.env);

    // A trailing "/" names the same directory.
    for (const char* directory : {"/srv/work/repo", "/srv/work/repo/"}) {
        SCOPED_TRACE(directory);
        process::Command write;
        ASSERT_TRUE(claude_profile(write, Access::WorkspaceWrite, directory, "/home/ada"));
        const std::string tools = "Read,Glob,Grep,Edit,Write,Bash,WebFetch,WebSearch";
        // The settings are compared as text, so key order and spacing count. Reads are denied for
        // the home and for the workspace's parent /srv/work, then allowed again for the repo
        // itself, while its .git stays closed to writes. Both spellings of the directory must give
        // this same text, so the slash has to go before the parent is worked out.
        EXPECT_EQ(write.argv,
                  (Strings{"--restricted", "--safe-mode", "--permission-prompts", "none", "--permission-mode",
                           "acceptEdits", "--tools", tools, "--allowedTools", tools, "--settings",
                           R"({"permissions":{"blockReadsOutsideWorkingDirectories":true},"sandbox":{)"
                           R"("allowUnsandboxedCommands":false,"autoAllowBashIfSandboxed":false,"enabled":true,)"
                           R"("failIfUnavailable":true,"filesystem":{"allowRead":["/srv/work/repo"],)"
                           R"("allowWrite":["/srv/work/repo"],"denyRead":["/home/ada","/srv/work"],)"
                           R"("denyWrite":["/srv/work/repo/.git"]},"network":{"allowedDomains":["*"],)"
                           R"("strictAllowlist":true}}})"}));
        // The scrub variable is added to an environment that still holds the inherited entries.
        // The PATH check therefore needs PATH to be set where the tests run.
        EXPECT_EQ(variable(write, "CLAUDE_CODE_SUBPROCESS_ENV_SCRUB"), "1");
        EXPECT_TRUE(variable(write, "PATH"));  // the rest of the environment is still ours
    }
}

// The directory and the home both end up in the sandbox's path lists, so both must be absolute and
// free of the pattern characters these rows try.
TEST(ClaudeToolProfile, WorkspaceWriteRefusesPathsItCannotFence) {
    const std::string literal = "Coding workspace paths must be absolute literal directories.";
    struct Case {
        const char* directory;
        const char* home;
        std::string sentence;
    };
    // "/" and the empty path are refused as workspaces before the question of literal paths comes
    // up. The byte \xff is not valid UTF-8, which JSON settings need, and it has a sentence of its
    // own.
    for (const auto& c : std::initializer_list<Case>{
             {"/", "/home/ada", "Invalid coding workspace."},
             {"", "/home/ada", "Invalid coding workspace."},
             {"relative/repo", "/home/ada", literal},
             {"/srv/repo", "/home/[ada]", literal},
             {"/srv/re*po", "/home/ada", literal},
             {"/srv/what?/repo", "/home/ada", literal},
             {"/srv/\xff/repo", "/home/ada", "Invalid coding workspace path."},
             {"/srv/repo", "home", literal},
         }) {
        SCOPED_TRACE(std::string(c.directory) + " " + c.home);
        process::Command command;
        EXPECT_EQ(claude_profile(command, Access::WorkspaceWrite, c.directory, c.home).error().sentence, c.sentence);
    }
}

// These profiles take no access level. Both commands start empty and are compared whole, so an
// added, dropped or reordered argument fails.
TEST(SoulProfiles, TurnOffEverythingThatActs) {
    process::Command codex_soul;
    codex_soul_profile(codex_soul);
    EXPECT_EQ(codex_soul.argv,
              (Strings{"--ignore-user-config", "--ignore-rules", "--ephemeral", "--disable", "hooks", "--disable",
                       "plugins", "--disable", "apps", "--disable", "shell_tool", "--disable", "multi_agent", "-c",
                       "project_doc_max_bytes=0", "-c", R"(web_search="disabled")", "-s", "read-only"}));
    process::Command claude_soul;
    claude_soul_profile(claude_soul);
    EXPECT_EQ(claude_soul.argv, (Strings{"--restricted", "--safe-mode", "--tools", ""}));
}

}  // namespace
}  // namespace brivet::coding_tools
