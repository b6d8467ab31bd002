#pragma once

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::agent_runs {

// `run_agent`, `steer_agent`, `request_stop` and `cancel_agent`.
void register_commands(CommandTable& table);

// The module's entry point: the commands above.
void install(ModuleContext& context);

}  // namespace brivet::agent_runs
