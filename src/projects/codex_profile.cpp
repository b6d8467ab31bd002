/*
 * Checks the program path of a command, then appends a fixed series of options, with a permission
 * table that depends on the writable flag set in the middle.
 */
#include "projects/codex_profile.hpp"

#include "common/json_writer.hpp"
#include "common/utf8.hpp"

namespace brivet::projects {

Result<void> codex_project_profile(process::Command& command, bool writable) {
    if (command.argv.empty() || !utf8::is_valid(command.argv.front())) return fail("Invalid Codex executable path.");
    // This reference points into argv, so it holds only until the first append, which may
    // reallocate the vector. The quoted path is built into the filesystem string before that.
    const std::string& program = command.argv.front();
    if (program.empty() || program.front() != '/') {
        return fail("The scoped Codex runner requires a resolved executable path.");
    }
    std::string workspace = writable ? R"({"."="write",".git"="read"})" : R"({"."="read"})";
    std::string filesystem = R"(permissions.brivet_directory.filesystem={":minimal"="read",":workspace_roots"=)" +
                             workspace + "," + json::quote(program) + R"(="read"})";
    for (const char* argument : {"--ignore-user-config", "--ignore-rules", "--ephemeral", "--disable", "hooks",
                                 "--disable", "plugins", "--disable", "apps", "-c", R"(approval_policy="never")", "-c",
                                 R"(default_permissions="brivet_directory")", "-c"}) {
        command.argv.emplace_back(argument);
    }
    // The list above ends with a bare "-c", which takes this string as its value, so nothing may
    // be appended between the two.
    command.argv.push_back(std::move(filesystem));
    for (const char* argument : {"-c", "project_root_markers=[]", "-c", R"(shell_environment_policy.inherit="none")",
                                 "-c", "allow_login_shell=false", "-c", R"(web_search="disabled")"}) {
        command.argv.emplace_back(argument);
    }
    return {};
}

}  // namespace brivet::projects
