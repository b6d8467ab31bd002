#pragma once

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::credential_session {

// openrouter_open_keys, featherless_open_keys, harness_installed.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table);

}  // namespace brivet::credential_session
