#pragma once

// The Chief of Staff panel's coding-agent runs over the source checkout:
// start one, steer it with a note, ask it to stop, cancel it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_runs/agent_runs.hpp"
#include "common/result.hpp"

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

struct PanelRunRequest {
    std::string run_id;
    std::string agent;                 // "codex" or "claude"
    std::optional<std::string> model;  // passed as given, even empty
    std::string prompt;
    bool full_access = false;
    std::string plan_seed;
    std::string commit_message;  // blank: the run is not committed
};

// The agent's arguments after its program: "Unknown agent `x`" for any other agent.
Result<std::vector<std::string>> agent_arguments(const std::string& agent, const std::optional<std::string>& model,
                                                 bool full_access, const std::filesystem::path& project_root);

// Starts a coordinated run in the project root; the run id on success.
Result<std::string> run_agent(AppHandle& app, AgentRuns& runs, credential_session::CredentialSession& keys,
                              const PanelRunRequest& request);

// Drops the user's note into a registered run's inbox.
Result<void> steer_agent(AgentRuns& runs, const std::string& run_id, const std::string& message);

// Writes the run's stop file; its supervisor stops it within about a second.
Result<void> request_stop(const std::string& run_id, const std::string& reason);

// Records the run id's stop for this process, then stops the run where it
// runs: a saved remote run this launch has touched on its host, otherwise a
// local run. An unknown run id is success.
Result<void> cancel_agent(AgentRuns& runs, remote_runs::RemoteRuns& remote_runs, const std::string& run_id);

}  // namespace brivet::agent_runs
