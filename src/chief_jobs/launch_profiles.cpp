/*
 * Builds and runs the git calls of a job, and prepares the command lines for the Codex and Claude
 * workers. Each git call first lists the configuration of its directory, turns the repository's
 * filter and diff drivers into blank overrides, and then runs the real command with those in
 * front. The two worker functions only append to a command the caller has begun; starting it is
 * left to the caller. Once a Claude run has ended, claude_terminal_result reads its outcome from
 * an open file. Failures come back as fixed messages, without git's own error output.
 */
#include "chief_jobs/launch_profiles.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "agent_runs/run_commits.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/files.hpp"
#include "projects/codex_profile.hpp"

namespace brivet::chief_jobs {
namespace {

// In bytes; a result of exactly this size is still accepted.
constexpr std::size_t terminal_result_cap = 65536;
// A clone of a large repository takes its time; a git that hangs must not
// hold the queue for ever.
constexpr auto git_time_limit = std::chrono::minutes(20);

// Looked up again on each call, so a changed PATH takes effect. An unset PATH gives nothing, which
// git reports as "Could not start Git.".
std::optional<std::filesystem::path> own_git() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    return find_binary_on("git", path);
}

// Starts git with the settings every call of the worker carries in front.
process::Command git_command(const std::filesystem::path& program, const std::filesystem::path& directory) {
    process::Command command;
    // Git accepts "-c" only before the subcommand, so callers append further overrides first and
    // the subcommand after them. No hook can be found under /dev/null, as it is not a directory.
    command.argv = {program.native(), "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false"};
    command.cwd = directory;
    return command;
}

// The keys of the repository's own configuration (its config file, the
// files that includes, a worktree's config) that name a program git runs
// while it compares or stores file contents: filter and diff drivers.
bool names_a_program(std::string_view key) {
    // A driver's name may hold dots itself, so the section ends at the first dot and the variable
    // starts after the last: "filter.my.tool.clean" gives "filter" and "clean". A key with one
    // dot, such as "core.bare", names no driver. Git lists sections and variables in lower case,
    // so plain comparison is enough.
    auto first = key.find('.');
    auto last = key.rfind('.');
    if (first == std::string_view::npos || first == last) return false;
    std::string_view section = key.substr(0, first);
    std::string_view variable = key.substr(last + 1);
    if (section == "filter") return variable == "clean" || variable == "smudge" || variable == "process";
    if (section == "diff") return variable == "textconv" || variable == "command";
    return false;
}

// Keeps apart the two messages git can give: the listing could not be started, or a driver was
// found that "-c" cannot override.
enum class Unlisted { NotStarted, CannotSwitchOff };

// Returns arguments in pairs, "-c" and then "<key>=", ready to go in front of a subcommand. Only
// names are listed, since the values do not matter for blanking them.
std::expected<std::vector<std::string>, Unlisted> driver_overrides(const std::filesystem::path& program,
                                                                   const std::filesystem::path& directory) {
    auto command = git_command(program, directory);
    command.argv.insert(command.argv.end(), {"config", "--list", "--show-scope", "--includes", "--name-only", "-z"});
    auto listed = process::run_captured(command);
    if (!listed) return std::unexpected(Unlisted::NotStarted);
    std::vector<std::string> overrides;
    // "<scope>\0<key>\0" pairs; outside a repository the list is the user's own only.
    std::string_view rest = listed->out;
    // Takes one pair a turn: "local\0filter.x.clean\0" yields "-c" and "filter.x.clean=". The same
    // key under "global" or "system" yields nothing, so drivers from the user's own configuration
    // add no override. A scope with no end mark stops the loop, and a key without one uses up the
    // rest.
    while (!rest.empty()) {
        auto scope_end = rest.find('\0');
        if (scope_end == std::string_view::npos) break;
        std::string_view scope = rest.substr(0, scope_end);
        rest.remove_prefix(scope_end + 1);
        auto key_end = rest.find('\0');
        std::string_view key = rest.substr(0, key_end);
        rest.remove_prefix(key_end == std::string_view::npos ? rest.size() : key_end + 1);
        if ((scope == "local" || scope == "worktree") && names_a_program(key)) {
            // "-c" splits at the first "=": a driver whose name holds one cannot be switched off that way.
            if (key.find_first_of("=\n") != std::string_view::npos) return std::unexpected(Unlisted::CannotSwitchOff);
            overrides.push_back("-c");
            overrides.push_back(std::string(key) + "=");
        }
    }
    return overrides;
}

// The first argument must be the subcommand, as it becomes the verb: "clone" gives "Git could not
// clone the job checkout.".
std::unexpected<Error> git_failed(const std::vector<std::string>& arguments) {
    return fail("Git could not " + (arguments.empty() ? std::string() : arguments.front()) + " the job checkout.");
}

// Looks at the text only, not at the disk. Pattern characters are refused because these paths go
// into the sandbox settings as rules: "/work/a[1]" could be read as a pattern instead of one
// directory.
bool is_literal_absolute(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find_first_of("*?[]") == std::string::npos;
}

}  // namespace

// Starts git twice: once to list the drivers and once for the command itself. The listing is made
// anew for each call because it depends on the directory and on what its configuration holds at
// that moment.
Result<std::string> git(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
    auto program = own_git();
    if (!program) return fail("Could not start Git.");
    auto overrides = driver_overrides(*program, directory);
    if (!overrides)
        return overrides.error() == Unlisted::NotStarted ? fail("Could not start Git.") : git_failed(arguments);
    auto command = git_command(*program, directory);
    // The overrides must stay between the fixed settings and the arguments; after the subcommand,
    // "-c" would be read as an option of that subcommand.
    command.argv.insert(command.argv.end(), overrides->begin(), overrides->end());
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    process::CaptureLimits limits;
    limits.timeout = git_time_limit;
    auto ran = process::run_captured(command, limits);
    if (!ran) return fail("Could not start Git.");
    // A run that hit the time limit counts as failed whatever its status, and its partial output
    // is dropped.
    if (!ran->status.success() || ran->timed_out) return git_failed(arguments);
    if (!utf8::is_valid(ran->out)) return fail("Git returned an invalid result.");
    return std::move(ran->out);
}

std::vector<std::string> checkout_dirty_paths(const std::filesystem::path& checkout) {
    // With "-z" the paths come unquoted and end in NUL, so spaces and line breaks in names
    // survive. "--untracked-files=all" lists the files inside a new directory, not just the
    // directory, and "--ignore-submodules=dirty" leaves out edits inside a submodule but still
    // shows a changed commit.
    auto status = git(checkout, {"status", "--porcelain", "-z", "--untracked-files=all", "--ignore-submodules=dirty"});
    if (!status) return {};
    return agent_runs::porcelain_paths(*status);
}

// The command must already hold the program. If the profile fails, the first arguments have been
// added already, so the caller must drop the command and not run it.
Result<void> codex_worker_arguments(process::Command& command, const std::filesystem::path& result_file,
                                    const std::optional<std::string>& model) {
    command.argv.insert(command.argv.end(),
                        {"exec", "--json", "--color", "never", "--output-last-message", result_file.native()});
    TRY(projects::codex_project_profile(command, true));
    if (model) command.argv.insert(command.argv.end(), {"--model", *model});
    command.argv.emplace_back("-");
    return {};
}

// All paths are checked before the command is touched, so a refusal leaves it as it was.
Result<void> claude_worker_profile(process::Command& command, const std::filesystem::path& checkout,
                                   const std::filesystem::path& home) {
    // Only the empty path and a root have no parent; a relative name's is "".
    if (checkout.empty() || checkout == checkout.root_path()) return fail("Invalid coding checkout.");
    // For "/jobs/j/checkout" this is "/jobs/j", the directory closed to reading below while the
    // checkout inside it stays readable.
    const auto job_directory = checkout.parent_path();
    for (const auto* path : {&checkout, &job_directory, &home}) {
        if (!utf8::is_valid(path->native())) return fail("Invalid Claude worker path.");
        if (!is_literal_absolute(path->native())) {
            return fail("Claude worker paths must be absolute literal directories.");
        }
    }
    // The list ends with "--settings", whose value is the JSON text pushed further down; nothing
    // may be appended between the two.
    command.argv.insert(
        command.argv.end(),
        {"-p", "--output-format", "stream-json", "--verbose", "--strict-mcp-config", "--mcp-config",
         R"({"mcpServers":{}})", "--no-session-persistence", "--restricted", "--safe-mode", "--permission-mode",
         "acceptEdits", "--permission-prompts", "none", "--tools", "Read,Glob,Grep,Edit,Write,Bash", "--allowedTools",
         "Read,Glob,Grep,Edit,Write,Bash", "--settings"});
    // The checkout lies inside the denied job directory, so "allowRead" has to name it again. Its
    // ".git" is closed to writing, and the empty domain list under a strict allowlist leaves no
    // domain to reach.
    Json settings = {
        {"permissions", {{"blockReadsOutsideWorkingDirectories", true}}},
        {"sandbox",
         {{"allowUnsandboxedCommands", false},
          {"autoAllowBashIfSandboxed", false},
          {"enabled", true},
          {"failIfUnavailable", true},
          {"filesystem",
           {{"allowRead", Json::array({checkout.native()})},
            {"denyRead", Json::array({home.native(), job_directory.native()})},
            {"denyWrite", Json::array({(checkout / ".git").native()})}}},
          {"network", {{"allowedDomains", Json::array()}, {"strictAllowlist", true}}}}},
    };
    command.argv.push_back(json::write(settings, {.keys = json::KeyOrder::Bytes}));
    // The variable needs an environment to be set in. One the caller has already supplied is kept
    // and only added to.
    if (!command.env) command.env = process::child_environment({});
    process::set_variable(*command.env, "CLAUDE_CODE_SUBPROCESS_ENV_SCRUB", "1");
    return {};
}

// Neither closes nor takes over the handle. It goes back to the start first, because the offset
// may stand elsewhere after earlier use of the file.
Result<TerminalResult> claude_terminal_result(int file) {
    if (::lseek(file, 0, SEEK_SET) < 0) return fail("Could not read the Claude result.");
    // Asks for one byte above the cap to tell a full result from an oversized one: 65536 bytes
    // pass, 65537 are refused.
    auto text = files::read_up_to(file, terminal_result_cap + 1, 4096);
    if (!text) return fail("Could not read the Claude result.");
    if (text->size() > terminal_result_cap) return fail("Claude returned an oversized terminal result.");
    constexpr std::string_view invalid = "Claude exited without a valid terminal result.";
    auto document = json::parse_strict(*text);
    if (!document || !document->is_object()) return fail(std::string(invalid));
    auto result = document->find("result");
    auto subtype = document->find("subtype");
    auto is_error = document->find("is_error");
    // A key that is missing or of the wrong type makes the whole result invalid; no default stands
    // in for it.
    if (result == document->end() || !result->is_string() || subtype == document->end() || !subtype->is_string() ||
        is_error == document->end() || !is_error->is_boolean()) {
        return fail(std::string(invalid));
    }
    // Both signs must agree: with "is_error" false but a subtype other than "success", the attempt
    // counts as failed, and its text is still returned.
    return TerminalResult{result->get<std::string>(),
                          !is_error->get<bool>() && subtype->get<std::string>() == "success"};
}

}  // namespace brivet::chief_jobs
