#include "brivet_audio/voice.hpp"

#include "common/json.hpp"
#include "credential_session/key_text.hpp"
#include "model_setup/vendors.hpp"

namespace brivet::brivet_audio {
namespace {

constexpr std::size_t max_model_bytes = 256;
constexpr std::size_t max_voice_id_bytes = 256;

// Unicode code points of well-formed UTF-8: every byte but the continuation bytes.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

json::Read<Voice> read_voice(const Json& value) {
    TRY(json::StrictObject::open(value, "Voice", {"extension", "model", "voiceId"}));
    Voice voice;
    for (auto [key, field] : {std::pair{"extension", &voice.extension}, std::pair{"model", &voice.model},
                              std::pair{"voiceId", &voice.voice_id}}) {
        // A null is a value of the wrong type here, not a missing key.
        auto it = value.find(key);
        if (it == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
        auto text = TRY(json::read_string(*it));
        *field = std::move(text);
    }
    return voice;
}

Result<const VoiceProvider*> check_preview(const Voice& voice, std::string_view text) {
    const VoiceProvider* provider = nullptr;
    for (const auto& candidate : voice_providers) {
        if (candidate.id == voice.extension) provider = &candidate;
    }
    if (!provider) return fail("Unsupported voice extension.");
    const bool valid = voice.model.starts_with(provider->model_prefix) && voice.model.size() <= max_model_bytes &&
                       model_setup::valid_model_id(voice.model) && voice.voice_id.size() <= max_voice_id_bytes &&
                       !credential_session::has_control_character(voice.voice_id) &&
                       !credential_session::trim_whitespace(text).empty() && code_points(text) <= max_speech_characters;
    if (!valid) return fail("Choose a valid voice and enter up to 4,000 characters.");
    return provider;
}

}  // namespace brivet::brivet_audio
