#include "coding_tools/profiles.hpp"

#include <initializer_list>
#include <string>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "platform/child_environment.hpp"
#include "projects/codex_profile.hpp"

namespace brivet::coding_tools {
namespace {

void append(process::Command& command, std::initializer_list<const char*> arguments) {
    for (const char* argument : arguments) command.argv.emplace_back(argument);
}

// Sandbox rules read "*", "?", "[" and "]" as patterns, so a path holding one
// would fence something other than itself.
Result<void> check_literal_directory(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!utf8::is_valid(text)) return fail("Invalid coding workspace path.");
    if (!path.is_absolute() || text.find_first_of("*?[]") != std::string::npos) {
        return fail("Coding workspace paths must be absolute literal directories.");
    }
    return {};
}

std::string workspace_write_settings(const std::filesystem::path& directory, const std::filesystem::path& home) {
    Json filesystem = {{"allowRead", Json::array({directory.native()})},
                       {"allowWrite", Json::array({directory.native()})},
                       {"denyRead", Json::array({home.native(), directory.parent_path().native()})},
                       {"denyWrite", Json::array({(directory / ".git").native()})}};
    Json settings = {{"permissions", {{"blockReadsOutsideWorkingDirectories", true}}},
                     {"sandbox",
                      {{"allowUnsandboxedCommands", false},
                       {"autoAllowBashIfSandboxed", false},
                       {"enabled", true},
                       {"failIfUnavailable", true},
                       {"filesystem", filesystem},
                       {"network", {{"allowedDomains", Json::array({"*"})}, {"strictAllowlist", true}}}}}};
    return json::write(settings, {.keys = json::KeyOrder::Bytes});
}

}  // namespace

Result<void> codex_profile(process::Command& command, CodingToolAccess access) {
    if (access == CodingToolAccess::ReadOnly) {
        TRY(projects::codex_project_profile(command, false));
        append(command, {"--disable", "multi_agent"});
        return {};
    }
    append(command, {"--ignore-user-config", "--ignore-rules", "--ephemeral", "--disable", "hooks", "--disable",
                     "plugins", "--disable", "apps", "-c", R"(approval_policy="never")", "-s"});
    command.argv.emplace_back(access == CodingToolAccess::FullAccess ? "danger-full-access" : "workspace-write");
    append(command, {"-c", R"(web_search="live")"});
    if (access == CodingToolAccess::WorkspaceWrite)
        append(command, {"-c", "sandbox_workspace_write.network_access=true"});
    append(command, {"--disable", "multi_agent"});
    return {};
}

Result<void> claude_profile(process::Command& command, CodingToolAccess access, const std::filesystem::path& directory,
                            const std::filesystem::path& home) {
    if (access == CodingToolAccess::FullAccess) {
        append(command, {"--safe-mode", "--permission-mode", "bypassPermissions", "--permission-prompts", "none",
                         "--tools", "default", "--settings", R"({"sandbox":{"enabled":false}})"});
        return {};
    }
    append(command, {"--restricted", "--safe-mode", "--permission-prompts", "none"});
    if (access == CodingToolAccess::ReadOnly) {
        append(command,
               {"--permission-mode", "dontAsk", "--allowedTools", "Read,Glob,Grep", "--tools", "Read,Glob,Grep"});
        return {};
    }
    // "/a/b/" is the directory "/a/b", whose parent is "/a".
    auto workspace = directory;
    if (workspace.has_relative_path() && workspace.filename().empty()) workspace = workspace.parent_path();
    if (!workspace.has_relative_path()) return fail("Invalid coding workspace.");
    for (const auto& path : {workspace, workspace.parent_path(), home}) TRY(check_literal_directory(path));
    constexpr const char* tools = "Read,Glob,Grep,Edit,Write,Bash,WebFetch,WebSearch";
    append(command, {"--permission-mode", "acceptEdits", "--tools", tools, "--allowedTools", tools, "--settings"});
    command.argv.push_back(workspace_write_settings(workspace, home));
    if (!command.env) command.env = process::child_environment({});
    process::set_variable(*command.env, "CLAUDE_CODE_SUBPROCESS_ENV_SCRUB", "1");
    return {};
}

void codex_soul_profile(process::Command& command) {
    append(command, {"--ignore-user-config", "--ignore-rules", "--ephemeral", "--disable", "hooks", "--disable",
                     "plugins", "--disable", "apps", "--disable", "shell_tool", "--disable", "multi_agent", "-c",
                     "project_doc_max_bytes=0", "-c", R"(web_search="disabled")", "-s", "read-only"});
}

void claude_soul_profile(process::Command& command) {
    append(command, {"--restricted", "--safe-mode", "--tools"});
    command.argv.emplace_back();
}

}  // namespace brivet::coding_tools
