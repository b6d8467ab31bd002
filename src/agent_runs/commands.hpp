#pragma once

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::remote_runs {
class RemoteRuns;
}

namespace brivet::agent_runs {

struct WorkflowServices;

// `run_workflow_agent` over the given remote runs and services, and `coding_tool_models`.
void register_workflow_commands(CommandTable& table, remote_runs::RemoteRuns& remote_runs, WorkflowServices services);

// `run_agent`, `steer_agent`, `request_stop` and `cancel_agent`; the
// self-update commands `agent_workspace`, `debug_in_terminal`, `restart_app`,
// `rebuild_native` and `deploy_mobile`.
void register_commands(CommandTable& table);

// The module's entry point: all the commands above.
void install(ModuleContext& context);

}  // namespace brivet::agent_runs
