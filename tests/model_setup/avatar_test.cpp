#include <gtest/gtest.h>

#include "common/json.hpp"
#include "model_setup/commands.hpp"
#include "support/provider_commands.hpp"

namespace brivet::model_setup {
namespace {

using testing::Reply;

const keychain::Item openrouter_item{"app.brivet.desktop.openrouter", "api-key"};
const std::string framing =
    "Output a square image with a 1:1 aspect ratio. Center the avatar subject and fill the square frame edge to "
    "edge. No borders, padding, letterboxing, or pillarboxing; avoid oblong portrait or landscape framing.";
constexpr const char* image_models = R"({"data": [{"id": "openai/gpt-image-1"}, {"id": "~google/imagen:free"}]})";

class AvatarGeneration : public testing::ProviderCommands {
protected:
    AvatarGeneration() {
        register_commands(commands.table, Services{&session, stand_in_origins()});
        service.route("GET", "/api/v1/images/models", Reply::json(200, image_models));
        service.route("POST", "/api/v1/images", Reply::json(200, R"({"data": [{"b64_json": "iVBORw0KGgo="}]})"));
    }

    Result<Json> generate(const std::string& model, const std::string& prompt) {
        return commands.call("openrouter_avatar_generate", {{"model", model}, {"prompt", prompt}});
    }
    std::string outcome(const std::string& model = "openai/gpt-image-1", const std::string& prompt = "a fox") {
        auto answer = generate(model, prompt);
        return answer ? answer->get<std::string>() : answer.error().sentence;
    }
};

TEST_F(AvatarGeneration, SendsTheUntrimmedPromptWithTheFramingAndReturnsADataUrl) {
    keychain->put(openrouter_item, "sk-or-1");
    EXPECT_EQ(outcome("openai/gpt-image-1", "  a red fox\n"), "data:image/png;base64,iVBORw0KGgo=");

    auto listed = service.requests_to("/api/v1/images/models");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].header("Authorization"), std::nullopt);
    auto sent = service.requests_to("/api/v1/images");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-or-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].body,
              Json({{"model", "openai/gpt-image-1"}, {"prompt", "  a red fox\n\n\n" + framing}, {"n", 1}}).dump());

    service.route("POST", "/api/v1/images",
                  Reply::json(200, R"({"data": [{"b64_json": "/9j/", "media_type": "image/jpeg"}]})"));
    EXPECT_EQ(outcome("~google/imagen:free"), "data:image/jpeg;base64,/9j/");
}

TEST_F(AvatarGeneration, ArgumentsAreCheckedFirstAndARetiredModelBeforeTheKey) {
    const std::string refused = "Choose an image model and enter a prompt (up to 4,000 characters).";
    std::string longest;
    for (int i = 0; i < 4000; ++i) longest += "\xF0\x9F\xA6\x8A";  // one code point, four bytes
    for (const auto& [model, prompt] : std::vector<std::pair<std::string, std::string>>{
             {"openai/gpt image", "a fox"},
             {"openai/gpt-imäge", "a fox"},
             {"", "a fox"},
             {"~", "a fox"},
             {"o/" + std::string(255, 'm'), "a fox"},
             {"openai/gpt-image-1", " \t\n"},
             {"openai/gpt-image-1", longest + "x"},
         }) {
        EXPECT_EQ(outcome(model, prompt), refused) << model;
    }
    EXPECT_TRUE(service.requests().empty());

    EXPECT_EQ(outcome("openai/dall-e"), "This image model is no longer available. Refresh the model list.");
    EXPECT_EQ(keychain->total_calls(), 0) << "no key is read for a model that is gone";
    EXPECT_EQ(outcome("openai/gpt-image-1", longest),
              "Connect your OpenRouter key in Settings before generating an avatar.");
    EXPECT_TRUE(service.requests_to("/api/v1/images").empty());
}

TEST_F(AvatarGeneration, TheModelListMustAnswerWithTheModel) {
    Reply huge = Reply::json(200, "{}");
    huge.declared_length = 8 * 1024 * 1024 + 1;
    struct Case {
        Reply list;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {Reply{.close_without_answer = true}, "Could not check available image models."},
             {Reply::json(500, "{}"), "Could not check available image models. Try again."},
             {huge, "The image response exceeded the size limit."},
             {Reply::json(200, "{"), "The image provider returned an invalid response."},
             {Reply::json(200, R"({"data": []})"), "This image model is no longer available. Refresh the model list."},
             {Reply::json(200, R"({"data": {"id": "openai/gpt-image-1"}})"),
              "This image model is no longer available. Refresh the model list."},
         }) {
        SCOPED_TRACE(c.sentence);
        service.route("GET", "/api/v1/images/models", c.list);
        EXPECT_EQ(outcome(), c.sentence);
    }
}

TEST_F(AvatarGeneration, GenerationStatusesAndAnswersHaveTheirSentences) {
    keychain->put(openrouter_item, "sk-or-1");
    struct Case {
        Reply answer;
        std::string outcome;
    };
    auto status = [](int code) { return Reply::json(code, R"({"error": {"message": "no"}})"); };
    auto image = [](const char* entry) { return Reply::json(200, std::string(R"({"data": [)") + entry + "]}"); };
    for (const auto& c : std::vector<Case>{
             {status(302), "OpenRouter returned a redirect; the chat request was stopped."},
             {status(300), "OpenRouter could not accept this chat request. Check the model setup and try again."},
             {status(400), "OpenRouter could not accept this chat request. Check the model setup and try again."},
             {status(401), "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings."},
             {status(403), "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings."},
             {status(402), "OpenRouter needs more credits before it can reply."},
             {status(404), "This model is currently unavailable on OpenRouter. Review its model setup."},
             {status(408), "OpenRouter timed out. Try again."},
             {status(504), "OpenRouter timed out. Try again."},
             {status(413), "This conversation is too large for OpenRouter. Start a new chat."},
             {status(429), "OpenRouter is rate limiting requests. Wait a moment and try again."},
             {status(502), "OpenRouter is temporarily unavailable. Try again shortly."},
             {Reply{.close_without_answer = true}, "Image generation could not complete. Try again."},
             {Reply::json(200, "not json"), "The image provider returned an invalid response."},
             {Reply::json(200, R"({"data": []})"), "The model returned no image."},
             {Reply::json(200, R"({"images": [{"b64_json": "AAAA"}]})"), "The model returned no image."},
             {image(R"({"b64_json": "R0lG", "media_type": "image/gif"})"),
              "Choose a model that returns PNG, JPEG or WebP avatars."},
             {image(R"({"b64_json": "UklG", "media_type": 7})"), "data:image/png;base64,UklG"},
             {image(R"({"b64_json": ""})"), "The model returned no image bytes."},
             {image(R"({"b64_json": 12})"), "The model returned no image bytes."},
             {image(R"({"url": "https://x/y.png"})"), "The model returned no image bytes."},
             {image(R"({"b64_json": "iVBO Rw=="})"), "The model returned invalid image bytes."},
             {image(R"({"b64_json": "iVBO-Rw_"})"), "The model returned invalid image bytes."},
         }) {
        SCOPED_TRACE(c.outcome);
        service.route("POST", "/api/v1/images", c.answer);
        EXPECT_EQ(outcome(), c.outcome);
    }
}

}  // namespace
}  // namespace brivet::model_setup
