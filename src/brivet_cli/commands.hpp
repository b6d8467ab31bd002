#pragma once

namespace brivet {
class CommandTable;
struct Lifecycle;
}  // namespace brivet

namespace brivet::brivet_cli {

// `brivet_cli_listen` and `brivet_cli_reply`, and the start-up step that
// opens the command socket.
void install(CommandTable& table, Lifecycle& lifecycle);

void register_commands(CommandTable& table);

}  // namespace brivet::brivet_cli
