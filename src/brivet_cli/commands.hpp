#pragma once

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::brivet_cli {

// `brivet_cli_listen` and `brivet_cli_reply`, and the start-up step that
// opens the command socket.
void install(ModuleContext& context);

void register_commands(CommandTable& table);

}  // namespace brivet::brivet_cli
