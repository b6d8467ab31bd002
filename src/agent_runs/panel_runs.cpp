/*
 * Starts and steers the coding agents launched from the panel. run_agent checks the request,
 * builds the command, prepares the coordination files and hands everything to spawn_streaming.
 * Steering and stop requests travel to the agent as files in the project folder, while
 * cancel_agent acts on the run directly, remote or local. The run id given at the start is what
 * the later calls use to find the run.
 */
#include "agent_runs/panel_runs.hpp"

#include <system_error>

#include "agent_runs/coordination.hpp"
#include "agent_runs/run_ids.hpp"
#include "agent_runs/runner.hpp"
#include "agent_runs/workspace_paths.hpp"
#include "common/utf8.hpp"
#include "model_setup/provider_keys.hpp"
#include "platform/executable_lookup.hpp"
#include "remote_runs/lifecycle.hpp"

namespace brivet::agent_runs {
namespace {

// Provider keys may sit in the command's environment: wiped on every way out.
struct WipedOnExit {
    // A reference, so the guard must be declared after the command it wipes and be destroyed
    // before it.
    process::Command& command;
    ~WipedOnExit() { model_setup::wipe_environment(command); }
};

// The error_code overload reports an unreadable path as false instead of throwing.
bool is_existing_directory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

// Neither list contains the prompt, which run_agent passes to spawn_streaming separately. For
// codex with model "m" and no full access the result is exec --json --color never
// --skip-git-repo-check -C <root> -s workspace-write --model m -.
Result<std::vector<std::string>> agent_arguments(const std::string& agent, const std::optional<std::string>& model,
                                                 bool full_access, const std::filesystem::path& project_root) {
    std::vector<std::string> args;
    if (agent == "claude") {
        if (model) args.insert(args.end(), {"--model", *model});
        args.insert(args.end(), {"-p", "--output-format", "stream-json", "--verbose"});
        // Full access drops the agent's permission prompts altogether; otherwise file edits are
        // accepted without asking, but other actions stay under its permission rules.
        if (full_access) {
            args.emplace_back("--dangerously-skip-permissions");
        } else {
            args.insert(args.end(), {"--permission-mode", "acceptEdits"});
        }
        return args;
    }
    if (agent == "codex") {
        args.insert(args.end(),
                    {"exec", "--json", "--color", "never", "--skip-git-repo-check", "-C", project_root.native()});
        if (full_access) {
            args.emplace_back("--dangerously-bypass-approvals-and-sandbox");
        } else {
            args.insert(args.end(), {"-s", "workspace-write"});
        }
        if (model) args.insert(args.end(), {"--model", *model});
        // Stands in the place of the prompt argument and tells codex to read the prompt from
        // standard input.
        args.emplace_back("-");
        return args;
    }
    return fail("Unknown agent `" + agent + "`");
}

Result<std::string> run_agent(AppHandle& app, AgentRuns& runs, credential_session::CredentialSession& keys,
                              const PanelRunRequest& request) {
    // An id that begins with job_run_prefix is refused even when well formed, so a panel run
    // cannot take a name from that range.
    if (!is_valid_run_id(request.run_id) || request.run_id.starts_with(job_run_prefix)) return fail("Invalid run id");
    auto program = find_binary(request.agent);
    if (!program) {
        return fail("Could not find the `" + request.agent + "` CLI. Install it or add it to your PATH.");
    }
    auto root = TRY(workspace_paths::project_dir());
    if (!is_existing_directory(root)) return fail("Project directory does not exist: " + root.native());

    process::Command command;
    // Set up before the keys are applied, so a failure in any later step still wipes them.
    WipedOnExit wiped{command};
    command.argv.push_back(program->native());
    TRY(model_setup::apply_provider_keys(keys, command, request.agent));
    auto args = TRY(agent_arguments(request.agent, request.model, request.full_access, root));
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.cwd = root;

    // Comes after the checks and the argument building, so a request refused there leaves no
    // files, and before the spawn, so the agent finds its active file from its first moment.
    TRY(prepare_agent_run(root, request.run_id, request.plan_seed));
    RunTracking tracking;
    tracking.repository = root;
    tracking.coordinated = true;
    // A blank message leaves the field unset instead of passing on white space.
    if (!utf8::is_blank(request.commit_message)) tracking.commit_message = request.commit_message;
    return spawn_streaming(app, runs, std::move(command), request.prompt, std::move(tracking), request.run_id,
                           request.agent);
}

Result<void> steer_agent(AgentRuns& runs, const std::string& run_id, const std::string& message) {
    if (!is_valid_run_id(run_id)) return fail("Invalid run id");
    if (utf8::is_blank(message)) return fail("Message is empty");
    // Two outcomes are kept apart: the lookup itself can fail, or it can succeed and find no such
    // run. Without the second check the note would land in an inbox that no running agent reads.
    auto registered = TRY(runs.find(run_id));
    if (!registered) return fail("This run has already ended. Queue a follow-up instead.");
    auto root = TRY(workspace_paths::project_dir());
    return write_steering_note(root, run_id, message);
}

// Unlike steer_agent, this does not ask whether the run is registered; a valid id is enough to
// write the stop file.
Result<void> request_stop(const std::string& run_id, const std::string& reason) {
    if (!is_valid_run_id(run_id)) return fail("Invalid run id");
    auto root = TRY(workspace_paths::project_dir());
    return write_stop_request(root, run_id, reason);
}

Result<void> cancel_agent(AgentRuns& runs, remote_runs::RemoteRuns& remote_runs, const std::string& run_id) {
    // First, so a workflow run still being started is refused before it reaches anything.
    TRY(remote_runs.mark_cancelled(run_id));
    // The scope decides the route: a run without one in the index is treated as local.
    auto scope = TRY(remote_runs.indexed_scope(run_id));
    if (!scope) return cancel_local_agent(runs, run_id);
    // An exception from the remote side becomes an ordinary failure with a general message, so
    // callers have just the Result to handle.
    try {
        TRY(remote_runs.cancel(*scope, run_id));
    } catch (...) {
        return fail("Could not stop the remote run.");
    }
    return {};
}

}  // namespace brivet::agent_runs
