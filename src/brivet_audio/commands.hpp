#pragma once

#include "model_setup/commands.hpp"

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::brivet_audio {

// brivet_voice_preview: with the process-wide credential session and the
// origins of this start-up's environment, or with the given ones.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table);
void register_commands(CommandTable& table, model_setup::Services services);

}  // namespace brivet::brivet_audio
