#pragma once

#include "model_setup/commands.hpp"

namespace brivet {
class CommandTable;
}

namespace brivet::brivet_audio {

// brivet_voice_preview: with the process-wide credential session and the
// origins of this start-up's environment, or with the given ones.
void register_commands(CommandTable& table);
void register_commands(CommandTable& table, model_setup::Services services);

}  // namespace brivet::brivet_audio
