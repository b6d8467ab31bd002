#include "brivet_audio/speech.hpp"

#include <algorithm>

#include "brivet_audio/wav.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "model_setup/provider_keys.hpp"
#include "platform/crypto.hpp"
#include "platform/http.hpp"

namespace brivet::brivet_audio {
namespace {

constexpr std::size_t catalog_limit = 4 * 1024 * 1024;
constexpr std::size_t audio_limit = 8 * 1024 * 1024;
// Speech answered as raw samples: 16-bit little-endian mono at this rate.
constexpr std::uint32_t pcm_sample_rate = 24'000;
constexpr std::string_view cartesia_version = "2026-08-14";
constexpr const char* synthesis_failed = "Speech synthesis could not complete.";

struct Audio {
    std::string media_type;
    std::string bytes;
};

// The body of a successful answer, or the sentence for what went wrong.
// `unreachable` is the sentence for a request that got no answer at all.
Result<std::string> bounded_body(http::Client& client, const http::Request& request, std::size_t limit,
                                 const char* unreachable) {
    auto response = client.fetch(request, [limit](long status) -> std::optional<std::size_t> {
        if (status < 200 || status > 299) return std::nullopt;
        return limit;
    });
    if (!response) {
        const http::Failure& failure = response.error();
        if (!failure.responded()) return fail(unreachable);
        if (failure.kind == http::FailureKind::TooLarge) return fail("Speech response exceeds the size limit.");
        return fail("Speech response interrupted.");
    }
    long status = response->head.status;
    if (status < 200 || status > 299) {
        return fail("Speech provider rejected the request (HTTP " + std::to_string(status) +
                    "). Check your key, model, and voice.");
    }
    if (response->body.empty()) return fail("The provider returned no audio.");
    return std::move(response->body);
}

http::Request json_post(std::string url, const Json& body, const SecretString& key) {
    http::Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.push_back({"Content-Type", "application/json"});
    request.authorization = http::bearer(key);
    request.body = body.dump();
    return request;
}

// The model must be in OpenRouter's speech catalog, and a voice id must be one
// the model lists, when it lists any.
Result<void> check_speech_catalog(http::Client& client, const std::string& origin, const Voice& voice) {
    http::Request request;
    request.url = origin + "/api/v1/models?output_modalities=speech";
    auto body = TRY(bounded_body(client, request, catalog_limit, "Could not load speech models."));
    auto catalog = json::parse_strict(body);
    if (!catalog) return fail("Invalid speech catalog.");

    const Json* entry = nullptr;
    auto data = catalog->is_object() ? catalog->find("data") : catalog->end();
    if (catalog->is_object() && data != catalog->end() && data->is_array()) {
        auto found = std::find_if(data->begin(), data->end(), [&](const Json& candidate) {
            auto id = candidate.is_object() ? candidate.find("id") : candidate.end();
            return candidate.is_object() && id != candidate.end() && id->is_string() &&
                   id->get_ref<const std::string&>() == voice.model;
        });
        if (found != data->end()) entry = &*found;
    }
    if (!entry) return fail("This speech model is unavailable. Refresh models.");

    auto voices = entry->find("supported_voices");
    if (voices != entry->end() && voices->is_array() && !voice.voice_id.empty() &&
        std::none_of(voices->begin(), voices->end(), [&](const Json& listed) {
            return listed.is_string() && listed.get_ref<const std::string&>() == voice.voice_id;
        })) {
        return fail("This voice is not supported by the selected model.");
    }
    return {};
}

Result<Audio> openrouter_speech(const model_setup::Services& services, http::Client& client, const Voice& voice,
                                std::string_view text) {
    const std::string& origin = services.origins.openrouter_api;
    TRY(check_speech_catalog(client, origin, voice));

    auto key = TRY(services.session->read(credential_session::openrouter(), false));
    if (!key) return fail("Connect OpenRouter in Settings before previewing a voice.");

    const bool raw_samples = voice.extension == "gemini";
    Json body = Json::object();
    body["model"] = voice.model;
    body["input"] = text;
    body["response_format"] = raw_samples ? "pcm" : "mp3";
    if (!voice.voice_id.empty()) body["voice"] = voice.voice_id;
    auto audio = TRY(
        bounded_body(client, json_post(origin + "/api/v1/audio/speech", body, *key), audio_limit, synthesis_failed));
    if (raw_samples) return Audio{"audio/wav", wav(audio, pcm_sample_rate)};
    return Audio{"audio/mpeg", std::move(audio)};
}

Result<Audio> cartesia_speech(const model_setup::Services& services, http::Client& client, const Voice& voice,
                              std::string_view text) {
    if (voice.voice_id.empty()) return fail("Enter a Cartesia voice ID.");
    auto key = TRY(model_setup::read_provider_key(*services.session, "Cartesia"));
    if (!key) return fail("Connect a Cartesia key before previewing this voice.");

    Json body = Json::object();
    body["model_id"] = voice.model.substr(std::string_view("cartesia/").size());
    body["transcript"] = text;
    body["voice"] = voice.voice_id;
    body["output_format"] = {{"container", "wav"}, {"encoding", "pcm_s16le"}, {"sample_rate", 44100}};
    http::Request request = json_post(services.origins.speech_api + "/tts/bytes", body, *key);
    request.headers.push_back({"Cartesia-Version", std::string(cartesia_version)});
    auto audio = TRY(bounded_body(client, request, audio_limit, synthesis_failed));
    return Audio{"audio/wav", std::move(audio)};
}

}  // namespace

Result<std::string> voice_preview(const model_setup::Services& services, const Voice& voice, std::string_view text) {
    auto provider = TRY(check_preview(voice, text));
    auto client = http::Client::create({std::chrono::seconds(15), std::chrono::seconds(120), std::nullopt});
    if (!client) return fail("Could not initialize speech synthesis.");
    auto audio = TRY(provider->transport == Transport::Direct ? cartesia_speech(services, *client, voice, text)
                                                              : openrouter_speech(services, *client, voice, text));
    return "data:" + audio.media_type + ";base64," + crypto::base64_encode(audio.bytes);
}

}  // namespace brivet::brivet_audio
