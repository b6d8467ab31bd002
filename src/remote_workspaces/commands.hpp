#pragma once

namespace brivet {
class CommandTable;
}

namespace brivet::remote_workspaces {

// `probe_remote_workspace`.
void register_commands(CommandTable& table);

}  // namespace brivet::remote_workspaces
