#pragma once

namespace brivet {
class CommandTable;
}

namespace brivet::credential_session {

// openrouter_open_keys, featherless_open_keys, harness_installed.
void register_commands(CommandTable& table);

}  // namespace brivet::credential_session
