#pragma once

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::remote_workspaces {

// `probe_remote_workspace`.
void register_commands(CommandTable& table);

// The module's entry point: the command above.
void install(ModuleContext& context);

}  // namespace brivet::remote_workspaces
