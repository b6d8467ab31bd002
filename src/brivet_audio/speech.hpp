#pragma once

// Speech for a voice preview: through OpenRouter's speech endpoint (after
// checking its speech catalog) or straight from the voice's own service.

#include <string>
#include <string_view>

#include "brivet_audio/voice.hpp"
#include "common/result.hpp"
#include "model_setup/commands.hpp"

namespace brivet::brivet_audio {

// The spoken text as "data:audio/wav;base64,..." or "data:audio/mpeg;base64,...".
Result<std::string> voice_preview(const model_setup::Services& services, const Voice& voice, std::string_view text);

}  // namespace brivet::brivet_audio
