#pragma once

// A Brivet's voice: which voice extension speaks, with which speech model and
// voice id, and the checks a preview request passes before anything is sent.

#include <array>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace brivet::brivet_audio {

// `Voice`: exactly these three string keys; anything else is an argument fault.
struct Voice {
    std::string extension;
    std::string model;
    std::string voice_id;
};
json::Read<Voice> read_voice(const Json& value);

enum class Transport {
    OpenRouter,  // OpenRouter's speech endpoint with the OpenRouter key
    Direct,      // the provider's own service with its saved provider key
};

struct VoiceProvider {
    std::string_view id;
    std::string_view name;
    std::string_view model_prefix;
    Transport transport;
};

// `VOICE_PROVIDERS`, in the order the settings page offers them.
inline constexpr std::array<VoiceProvider, 4> voice_providers = {{
    {"elevenlabs", "ElevenLabs", "elevenlabs/", Transport::OpenRouter},
    {"fish-audio", "Fish Audio", "fish-audio/", Transport::OpenRouter},
    {"gemini", "Gemini Voices", "google/", Transport::OpenRouter},
    {"cartesia", "Cartesia Voices", "cartesia/", Transport::Direct},
}};

inline constexpr std::size_t max_speech_characters = 4000;

// The voice's provider once the voice and the text pass their checks:
// "Unsupported voice extension." or "Choose a valid voice and enter up to
// 4,000 characters.".
Result<const VoiceProvider*> check_preview(const Voice& voice, std::string_view text);

}  // namespace brivet::brivet_audio
