#pragma once

#include "model_setup/commands.hpp"

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::brivet_audio {

// The module's entry point: its command, with the credential session's
// state slot and the origins of this start-up's environment.
void install(ModuleContext& context);

// brivet_voice_preview.
void register_commands(CommandTable& table, model_setup::Services services);

}  // namespace brivet::brivet_audio
