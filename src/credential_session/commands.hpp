#pragma once

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::credential_session {

// The module's entry point: the process's credential session over the
// desktop's Secret Service, kept in the state slot of `CredentialSession`
// (created empty), and the commands below.
void install(ModuleContext& context);

// openrouter_open_keys, featherless_open_keys, harness_installed.
void register_commands(CommandTable& table);

}  // namespace brivet::credential_session
