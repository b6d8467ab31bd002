#pragma once

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::agent_runs {

// `run_agent`, `steer_agent`, `request_stop` and `cancel_agent`; the
// self-update commands `agent_workspace`, `debug_in_terminal`, `restart_app`,
// `rebuild_native` and `deploy_mobile`.
void register_commands(CommandTable& table);

// The module's entry point: the commands above.
void install(ModuleContext& context);

}  // namespace brivet::agent_runs
