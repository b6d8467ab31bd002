#pragma once

// One command-line coding agent run for a Brivet: as its coding tool
// ("tool"), its legacy brain ("brain"), its soul ("soul"), or with no purpose
// for the workflow chief chat. The request is checked against the Brivet's
// committed configuration, admitted against its usage reservation, and then
// started locally through the streaming runner, or, for a tool whose working
// directory is on an SSH host, as a saved remote run. The command returns as
// soon as the agent runs; it never waits for the answer.
//
// Everything here blocks (git, the project store, SSH): call it off the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_runs/agent_runs.hpp"
#include "brivet_usage/records.hpp"
#include "brivet_versions/store.hpp"
#include "chat_history/records.hpp"
#include "coding_tool_access/access.hpp"
#include "coding_tools/model_catalog.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "projects/records.hpp"
#include "remote_runs/records.hpp"

namespace brivet {
class AppHandle;
}
namespace brivet::credential_session {
class CredentialSession;
}
namespace brivet::remote_runs {
class RemoteRuns;
}

namespace brivet::agent_runs {

struct WorkflowRequest {
    std::string run_id;  // "workflow-" and letters, digits or "-"
    std::string agent;   // "codex" or "claude"
    std::string prompt;  // written to the agent's standard input
    brivet_usage::UsagePermit usage;
    std::optional<std::string> purpose;  // "tool", "brain", "soul" or none
    std::optional<std::string> model;
    std::optional<CodingToolAccess> access;  // only for "tool"
    std::optional<remote_runs::RemoteRunContext> remote_context;
};

// What the command reads and calls outside itself. Tests replace any.
struct WorkflowServices {
    std::function<Result<Json>(const chat_history::ChatScope&, std::string_view brivet_id)> current_brivet;
    std::function<Result<std::optional<projects::WorkingTarget>>(const chat_history::ChatScope&,
                                                                 std::string_view brivet_id)>
        working_target;
    // The local folder granted to the Brivet, checked on disk.
    std::function<Result<std::optional<std::filesystem::path>>(const chat_history::ChatScope&,
                                                               std::string_view brivet_id)>
        working_directory;
    std::function<Result<std::vector<CodingToolModel>>(std::string_view host, std::string_view path,
                                                       const std::optional<coding_tools::RemoteToolFilter>& filter)>
        remote_models;
    // Marks the reservation used for a command-line run of `agent` under `run_id`.
    std::function<Result<void>(const brivet_usage::UsagePermit&, std::string_view run_id, std::string_view agent)>
        authorize;
    // Puts the saved keys of the agent's own vendor into the command's environment.
    std::function<Result<void>(process::Command&, std::string_view agent)> provider_keys;
};

// The Brivet version store, the project store of the data directory, the
// remote probe, real admission and the vendors' keys saved in `keys`.
WorkflowServices default_workflow_services(credential_session::CredentialSession& keys,
                                           brivet_versions::Repositories& repositories);

// The local run's id as a JSON string, or the remote run's view as an object.
Result<Json> run_workflow_agent(AppHandle& app, AgentRuns& runs, remote_runs::RemoteRuns& remote_runs,
                                const WorkflowServices& services, const WorkflowRequest& request);

// "workflow-" followed by any number of ASCII letters, digits and "-".
bool valid_workflow_run_id(std::string_view run_id);

// The agent's command line after its program, for a run in `directory` (the
// process's working directory) of a Brivet granted `granted` (none: no
// folder was granted). Codex's program must be absolute for confined runs.
Result<void> append_workflow_arguments(process::Command& command, const WorkflowRequest& request,
                                       const std::optional<std::filesystem::path>& granted,
                                       const std::filesystem::path& directory);

}  // namespace brivet::agent_runs
