#include "brivet_audio/voice.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::brivet_audio {
namespace {

std::string read_fault(const char* text) {
    auto voice = read_voice(json::parse_strict(text).value());
    return voice ? "(read)" : voice.error();
}

TEST(VoiceRecord, HasExactlyThreeStringKeys) {
    auto voice = read_voice(Json{{"voiceId", "v"}, {"model", "google/tts"}, {"extension", "gemini"}});
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->extension, "gemini");
    EXPECT_EQ(voice->model, "google/tts");
    EXPECT_EQ(voice->voice_id, "v");

    EXPECT_EQ(read_fault(R"({"extension": "gemini", "model": "google/tts"})"), "missing field `voiceId`");
    EXPECT_EQ(read_fault(R"({"extension": "gemini", "model": "m", "voiceId": "", "speed": 1})"),
              "unknown field `speed`, expected one of `extension`, `model`, `voiceId`");
    EXPECT_EQ(read_fault(R"({"extension": "gemini", "model": 5, "voiceId": ""})"),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_fault(R"({"extension": "gemini", "model": null, "voiceId": ""})"),
              "invalid type: null, expected a string");
    EXPECT_EQ(read_fault(R"(["gemini", "google/tts", ""])"), "invalid type: sequence, expected struct Voice");
    EXPECT_FALSE(json::parse_strict(R"({"extension": "a", "extension": "b", "model": "m", "voiceId": ""})"))
        << "a repeated key is refused before the record is read";
}

TEST(VoiceRecord, PreviewChecks) {
    const std::string invalid = "Choose a valid voice and enter up to 4,000 characters.";
    std::string longest;
    for (int i = 0; i < 4000; ++i) longest += "\xC3\xA9";  // 4,000 code points, 8,000 bytes
    struct Case {
        Voice voice;
        std::string text;
        std::string outcome;  // the provider id, or the sentence
    };
    for (const auto& c : std::vector<Case>{
             {{"gemini", "google/gemini-tts", ""}, "Hello", "gemini"},
             {{"cartesia", "cartesia/sonic-3.6", "voice-1"}, longest, "cartesia"},
             {{"elevenlabs", "elevenlabs/v3", std::string(256, 'v')}, " hi ", "elevenlabs"},
             {{"Gemini", "google/gemini-tts", ""}, "Hello", "Unsupported voice extension."},
             {{"openai", "openai/tts", ""}, "Hello", "Unsupported voice extension."},
             {{"gemini", "elevenlabs/v3", ""}, "Hello", invalid},
             {{"fish-audio", "fish-audio/a b", ""}, "Hello", invalid},
             {{"fish-audio", "fish-audio/" + std::string(246, 'm'), ""}, "Hello", invalid},
             {{"gemini", "google/tts", std::string(257, 'v')}, "Hello", invalid},
             {{"gemini", "google/tts", "v\n"}, "Hello", invalid},
             {{"gemini", "google/tts", "v\xC2\x85"}, "Hello", invalid},
             {{"gemini", "google/tts", ""}, " \n\t\xE3\x80\x80", invalid},
             {{"gemini", "google/tts", ""}, longest + "x", invalid},
         }) {
        SCOPED_TRACE(c.voice.extension + " " + c.voice.model);
        auto checked = check_preview(c.voice, c.text);
        EXPECT_EQ(checked ? std::string((*checked)->id) : checked.error().sentence, c.outcome);
    }
}

}  // namespace
}  // namespace brivet::brivet_audio
