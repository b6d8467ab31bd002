#pragma once

namespace brivet {
class CommandTable;
}

namespace brivet::agent_runs {

// `run_agent`, `steer_agent`, `request_stop` and `cancel_agent`.
void register_commands(CommandTable& table);

}  // namespace brivet::agent_runs
