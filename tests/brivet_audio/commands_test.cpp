#include "brivet_audio/commands.hpp"

#include <gtest/gtest.h>

#include "brivet_audio/wav.hpp"
#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "support/provider_commands.hpp"

namespace brivet::brivet_audio {
namespace {

using testing::Reply;

const keychain::Item openrouter_item{"app.brivet.desktop.openrouter", "api-key"};
const keychain::Item cartesia_item{"app.brivet.desktop.providers", "CARTESIA_API_KEY"};

constexpr const char* speech_catalog = R"({"data": [
    {"id": "google/gemini-tts"},
    {"id": "elevenlabs/v3", "supported_voices": ["Rachel", "Adam"]},
    {"id": "fish-audio/s1", "supported_voices": "any"}
]})";

Json voice(const std::string& extension, const std::string& model, const std::string& voice_id) {
    return {{"extension", extension}, {"model", model}, {"voiceId", voice_id}};
}

class VoicePreview : public testing::ProviderCommands {
protected:
    VoicePreview() {
        register_commands(commands.table, {&session, stand_in_origins()});
        service.route("GET", "/api/v1/models", Reply::json(200, speech_catalog));
        service.route("POST", "/api/v1/audio/speech", Reply::with_body(200, "ID3-mp3-bytes", "audio/mpeg"));
        service.route("POST", "/tts/bytes", Reply::with_body(200, "RIFF-wav-bytes", "audio/wav"));
    }

    Result<Json> preview(const Json& voice_argument, const std::string& text = "Hello!") {
        return commands.call("brivet_voice_preview", {{"voice", voice_argument}, {"text", text}});
    }
    std::string sentence(const Json& voice_argument, const std::string& text = "Hello!") {
        auto answer = preview(voice_argument, text);
        return answer ? "(succeeded)" : answer.error().sentence;
    }
};

TEST_F(VoicePreview, GeminiSpeechArrivesAsRawSamplesAndIsWrappedAsWav) {
    keychain->put(openrouter_item, "sk-or-1");
    const std::string samples("\x01\x00\xff\x7f\x00\x80", 6);
    service.route("POST", "/api/v1/audio/speech", Reply::with_body(200, samples, "audio/pcm"));
    auto answer = preview(voice("gemini", "google/gemini-tts", ""), "  Hello there  ");
    ASSERT_TRUE(answer) << answer.error().sentence;
    EXPECT_EQ(*answer, "data:audio/wav;base64," + crypto::base64_encode(wav(samples, 24'000)));

    auto catalog = service.requests_to("/api/v1/models");
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].target, "/api/v1/models?output_modalities=speech");
    EXPECT_EQ(catalog[0].header("Authorization"), std::nullopt) << "the catalog is public";
    auto speech = service.requests_to("/api/v1/audio/speech");
    ASSERT_EQ(speech.size(), 1u);
    EXPECT_EQ(speech[0].header("Authorization"), "Bearer sk-or-1");
    EXPECT_EQ(speech[0].header("Content-Type"), "application/json");
    EXPECT_EQ(speech[0].body, R"({"model":"google/gemini-tts","input":"  Hello there  ","response_format":"pcm"})");
}

TEST_F(VoicePreview, OtherOpenRouterVoicesAnswerMp3AndMustBeListedForTheirModel) {
    keychain->put(openrouter_item, "sk-or-1");
    auto answer = preview(voice("elevenlabs", "elevenlabs/v3", "Rachel"));
    ASSERT_TRUE(answer) << answer.error().sentence;
    EXPECT_EQ(*answer, "data:audio/mpeg;base64," + crypto::base64_encode("ID3-mp3-bytes"));
    EXPECT_EQ(service.requests_to("/api/v1/audio/speech").back().body,
              R"({"model":"elevenlabs/v3","input":"Hello!","response_format":"mp3","voice":"Rachel"})");

    EXPECT_TRUE(preview(voice("elevenlabs", "elevenlabs/v3", ""))) << "the model's default voice";
    EXPECT_TRUE(preview(voice("fish-audio", "fish-audio/s1", "anyone"))) << "no voice list to check against";
    const std::size_t sent = service.requests_to("/api/v1/audio/speech").size();
    EXPECT_EQ(sentence(voice("elevenlabs", "elevenlabs/v3", "rachel")),
              "This voice is not supported by the selected model.");
    EXPECT_EQ(sentence(voice("elevenlabs", "elevenlabs/v2", "")), "This speech model is unavailable. Refresh models.");
    EXPECT_EQ(service.requests_to("/api/v1/audio/speech").size(), sent);
}

TEST_F(VoicePreview, CartesiaIsCalledDirectlyWithItsOwnKeyAndVersion) {
    EXPECT_EQ(sentence(voice("cartesia", "cartesia/sonic-3.6", "")), "Enter a Cartesia voice ID.");
    EXPECT_EQ(keychain->total_calls(), 0) << "refused before any key read";
    EXPECT_EQ(sentence(voice("cartesia", "cartesia/sonic-3.6", "voice-1")),
              "Connect a Cartesia key before previewing this voice.");

    keychain->put(cartesia_item, "sk-car-1");
    keychain->put(openrouter_item, "sk-or-1");
    // A session keeps "absent" until the user retries; a fresh one sees the saved key.
    credential_session::CredentialSession fresh{keychain};
    testing::CommandRunner runner;
    origins::ServiceOrigins origins;
    origins.openrouter_api = service.origin();
    origins.speech_api = service.origin();
    register_commands(runner.table, {&fresh, origins});
    auto answer = runner.call("brivet_voice_preview",
                              {{"voice", voice("cartesia", "cartesia/sonic-3.6", "voice-1")}, {"text", "Hi"}});
    ASSERT_TRUE(answer) << answer.error().sentence;
    EXPECT_EQ(*answer, "data:audio/wav;base64," + crypto::base64_encode("RIFF-wav-bytes"));

    EXPECT_TRUE(service.requests_to("/api/v1/models").empty()) << "no catalog for a direct voice";
    auto sent = service.requests_to("/tts/bytes");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-car-1");
    EXPECT_EQ(sent[0].header("Cartesia-Version"), "2026-08-14");
    EXPECT_EQ(sent[0].body, R"({"model_id":"sonic-3.6","transcript":"Hi","voice":"voice-1",)"
                            R"("output_format":{"container":"wav","encoding":"pcm_s16le","sample_rate":44100}})");
}

TEST_F(VoicePreview, WithoutAnOpenRouterKeyNothingIsSpoken) {
    EXPECT_EQ(sentence(voice("gemini", "google/gemini-tts", "")),
              "Connect OpenRouter in Settings before previewing a voice.");
    EXPECT_EQ(service.requests_to("/api/v1/models").size(), 1u);
    EXPECT_TRUE(service.requests_to("/api/v1/audio/speech").empty());
}

TEST_F(VoicePreview, ServiceFailuresHaveTheirSentences) {
    keychain->put(openrouter_item, "sk-or-1");

    Reply huge = Reply::with_body(200, "x", "audio/mpeg");
    huge.declared_length = 8 * 1024 * 1024 + 1;
    Reply cut = Reply::with_body(200, "partial", "audio/mpeg");
    cut.declared_length = 1000;
    struct Case {
        Reply catalog;
        Reply speech;
        std::string sentence;
    };
    const Reply good_catalog = Reply::json(200, speech_catalog);
    for (const auto& c : std::vector<Case>{
             {good_catalog, Reply::json(401, "{}"),
              "Speech provider rejected the request (HTTP 401). Check your key, model, and voice."},
             {good_catalog, Reply::json(302, ""),
              "Speech provider rejected the request (HTTP 302). Check your key, model, and voice."},
             {good_catalog, Reply::with_body(200, "", "audio/mpeg"), "The provider returned no audio."},
             {good_catalog, huge, "Speech response exceeds the size limit."},
             {good_catalog, cut, "Speech response interrupted."},
             {good_catalog, Reply{.close_without_answer = true}, "Speech synthesis could not complete."},
             {Reply::json(503, "{}"),
              {},
              "Speech provider rejected the request (HTTP 503). Check your key, model, and voice."},
             {Reply::json(200, "[1,"), {}, "Invalid speech catalog."},
             {Reply::json(200, R"({"data": []})"), {}, "This speech model is unavailable. Refresh models."},
             {Reply{.close_without_answer = true}, {}, "Could not load speech models."},
         }) {
        SCOPED_TRACE(c.sentence);
        service.route("GET", "/api/v1/models", c.catalog);
        service.route("POST", "/api/v1/audio/speech", c.speech);
        EXPECT_EQ(sentence(voice("gemini", "google/gemini-tts", "")), c.sentence);
    }
}

TEST_F(VoicePreview, ArgumentsAndTextAreCheckedBeforeAnythingIsSent) {
    std::string longest;
    for (int i = 0; i < 4000; ++i) longest += "\xE2\x82\xAC";
    keychain->put(openrouter_item, "sk-or-1");
    EXPECT_TRUE(preview(voice("gemini", "google/gemini-tts", ""), longest));
    service.route("GET", "/api/v1/models", Reply{.close_without_answer = true});
    const std::size_t before = service.requests().size();

    EXPECT_EQ(sentence(voice("gemini", "google/gemini-tts", ""), longest + "x"),
              "Choose a valid voice and enter up to 4,000 characters.");
    EXPECT_EQ(sentence(voice("piper", "piper/x", "")), "Unsupported voice extension.");
    EXPECT_EQ(sentence(Json{{"extension", "gemini"}, {"model", "google/gemini-tts"}}),
              "invalid args `voice` for command `brivet_voice_preview`: missing field `voiceId`");
    EXPECT_EQ(commands.call("brivet_voice_preview", {{"voice", voice("gemini", "google/x", "")}}).error().sentence,
              "invalid args `text` for command `brivet_voice_preview`: command brivet_voice_preview missing "
              "required key text");
    EXPECT_EQ(service.requests().size(), before);
}

}  // namespace
}  // namespace brivet::brivet_audio
