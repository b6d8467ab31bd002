#include "openrouter_chat/request_checks.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::openrouter_chat {
namespace {

const HostedProvider openrouter{HostedProvider::OpenRouter};
const HostedProvider featherless{HostedProvider::Featherless};
constexpr const char* route = "openai/gpt-5";

Json user(Json content) { return Json{{"role", "user"}, {"content", std::move(content)}}; }

// A body every check accepts; each case changes one thing.
Json good_body() {
    return Json{{"model", route},
                {"stream", true},
                {"max_tokens", 512},
                {"reasoning", {{"enabled", true}, {"exclude", true}}},
                {"stream_options", {{"include_usage", true}}},
                {"messages", Json::array({Json{{"role", "system"}, {"content", "Be brief."}}, user("Hi")})}};
}

Json with(Json body, const std::string& key, Json value) {
    body[key] = std::move(value);
    return body;
}

Json without(Json body, const std::string& key) {
    body.erase(key);
    return body;
}

Json messages(std::size_t count, const Json& message) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(message);
    return list;
}

std::string sentence_of(const Result<std::string>& result) { return result ? "(accepted)" : result.error().sentence; }

TEST(ChatRequestChecks, RequestIdsAreShortWordsOfLettersDigitsDashesAndUnderscores) {
    for (std::string id : std::vector<std::string>{"a", "req-1_X", std::string(128, 'z')})
        EXPECT_TRUE(validate_request_id(id)) << id;
    for (std::string id : std::vector<std::string>{"", std::string(129, 'z'), "a.b", "a b", "é"}) {
        ASSERT_FALSE(validate_request_id(id)) << id;
        EXPECT_EQ(validate_request_id(id).error().sentence, "Invalid chat request ID.");
    }
}

TEST(ChatRequestChecks, NativeModelIds) {
    for (std::string id : std::vector<std::string>{"openai/gpt-5", "~anthropic/claude-sonnet-4", "a", "x:y.z_w-v",
                                                   std::string(256, 'm')}) {
        EXPECT_TRUE(valid_native_model_id(id)) << id;
    }
    for (std::string id : std::vector<std::string>{"", "~", "open~ai", "gpt 5", std::string(257, 'm'), "~~a", "a@b"}) {
        EXPECT_FALSE(valid_native_model_id(id)) << id;
    }
}

TEST(ChatRequestChecks, FeatherlessSentencesNameFeatherlessEverywhere) {
    EXPECT_EQ(featherless.error("OpenRouter timed out. Reconnect OpenRouter."),
              "Featherless timed out. Reconnect Featherless.");
    EXPECT_EQ(featherless.error("openrouter stays; OpenRouterOpenRouter"), "openrouter stays; FeatherlessFeatherless");
    EXPECT_EQ(openrouter.error("OpenRouter timed out."), "OpenRouter timed out.");
    EXPECT_EQ(HostedProvider::of_model("featherless:org/model"), featherless);
    EXPECT_EQ(HostedProvider::of_model("Featherless:org/model"), openrouter);
    EXPECT_EQ(HostedProvider::of_model("openai/gpt-5"), openrouter);
}

TEST(ChatRequestChecks, RoutesFromALoadedMapping) {
    Json mapping = {{"openai/gpt-5", {{"provider", "OpenAI"}, {"openrouterId", "openai/gpt-5"}}},
                    {"openai/long", {{"provider", "OpenAI"}, {"openrouterId", "openai/" + std::string(506, 'x')}}},
                    {"openai/bad", {{"provider", "OpenAI"}, {"openrouterId", 5}}},
                    {"openai/other", {{"provider", "Anthropic"}, {"openrouterId", "openai/other"}}}};
    EXPECT_EQ(route_from_value(mapping, "openai/gpt-5").value(), "openai/gpt-5");
    struct Case {
        Json mapping;
        std::string model;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {mapping, "featherless:org/model", "A Featherless soul cannot use an OpenRouter model mapping."},
             {mapping, "~", "A valid native model ID is required."},
             {Json::array(), "openai/gpt-5", "Invalid saved model setup."},
             {mapping, "openai/missing", "Set up this Brivet's model with OpenRouter before sending a message."},
             {mapping, "openai/long", "Invalid saved model setup."},
             {mapping, "openai/bad", "Invalid saved model setup."},
             {mapping, "openai/other", "The OpenRouter model mapping does not match this provider."},
         }) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(route_from_value(c.mapping, c.model).error().sentence, c.sentence);
    }
}

TEST(ChatRequestChecks, BodyChecksInOrder) {
    struct Case {
        std::string name;
        Json body;
        std::string sentence;
    };
    Json big_text = user(std::string(1024 * 1024 - 2, 'a'));
    std::vector<Case> cases = {
        {"not an object", Json::array(), "Invalid chat request."},
        {"extra key", with(good_body(), "temperature", 0.7), "Unsupported chat request options."},
        {"extra key before a bad model", with(with(good_body(), "tools", 1), "model", "x"),
         "Unsupported chat request options."},
        {"other model", with(good_body(), "model", "openai/gpt-4"),
         "The chat model does not match this Brivet's saved OpenRouter model."},
        {"no model", without(good_body(), "model"),
         "The chat model does not match this Brivet's saved OpenRouter model."},
        {"stream as text", with(good_body(), "stream", "true"), "Chat requests must enable streaming."},
        {"stream false", with(good_body(), "stream", false), "Chat requests must enable streaming."},
        {"no stream", without(good_body(), "stream"), "Chat requests must enable streaming."},
        {"max_tokens 0", with(good_body(), "max_tokens", 0), "Invalid output token allowance."},
        {"max_tokens 4097", with(good_body(), "max_tokens", 4097), "Invalid output token allowance."},
        {"max_tokens 100.0", with(good_body(), "max_tokens", 100.0), "Invalid output token allowance."},
        {"max_tokens null", with(good_body(), "max_tokens", nullptr), "Invalid output token allowance."},
        {"reasoning effort", with(good_body(), "reasoning", {{"enabled", true}, {"exclude", true}, {"effort", "low"}}),
         "Unsupported chat reasoning options."},
        {"reasoning disabled", with(good_body(), "reasoning", {{"enabled", false}, {"exclude", true}}),
         "Unsupported chat reasoning options."},
        {"include_usage 1", with(good_body(), "stream_options", {{"include_usage", 1}}), "Invalid streaming options."},
        {"stream_options other key", with(good_body(), "stream_options", {{"include_usage", true}, {"x", 1}}),
         "Invalid streaming options."},
        {"no messages", without(good_body(), "messages"), "A chat request needs between 1 and 200 text messages."},
        {"empty messages", with(good_body(), "messages", Json::array()),
         "A chat request needs between 1 and 200 text messages."},
        {"201 messages", with(good_body(), "messages", messages(201, user("hi"))),
         "A chat request needs between 1 and 200 text messages."},
        {"message not an object", with(good_body(), "messages", Json::array({"hi"})), "Invalid chat message."},
        {"message with name", with(good_body(), "messages", Json::array({with(user("hi"), "name", "x")})),
         "Chat messages cannot include tools or extra fields."},
        {"tool role", with(good_body(), "messages", Json::array({Json{{"role", "tool"}, {"content", "x"}}})),
         "Unsupported chat message role."},
        {"no content", with(good_body(), "messages", Json::array({Json{{"role", "user"}}})),
         "A chat message needs text content."},
        {"65 parts",
         with(good_body(), "messages", Json::array({user(messages(65, {{"type", "text"}, {"text", "a"}}))})),
         "Chat messages must contain text only."},
        {"image part",
         with(good_body(), "messages",
              Json::array({user(Json::array({Json{{"type", "image_url"}, {"image_url", "data:"}}}))})),
         "Chat messages must contain text only."},
        {"empty parts", with(good_body(), "messages", Json::array({user(Json::array())})),
         "Chat messages must contain text only."},
        {"part without text", with(good_body(), "messages", Json::array({user(Json::array({{{"type", "text"}}}))})),
         "Chat messages must contain text only."},
        {"no user", with(good_body(), "messages", Json::array({Json{{"role", "system"}, {"content", "x"}}})),
         "A chat request needs a user message."},
        {"texts of 1,048,577 bytes", with(good_body(), "messages", Json::array({big_text, user("abc")})),
         "This conversation is too large to send. Start a new chat."},
        // Texts within the limit whose encoding is not: the quotes, names and escapes count.
        {"encoding over the limit",
         with(good_body(), "messages", Json::array({user(std::string(1024 * 1024 - 1, '"')), user("a")})),
         "This conversation is too large to send. Start a new chat."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentence_of(validate_body(c.body, route)), c.sentence);
    }
}

TEST(ChatRequestChecks, AcceptedBodiesAreReencodedWithSortedKeys) {
    struct Case {
        std::string name;
        Json body;
    };
    Json parts = user(Json::array({Json{{"text", "a"}, {"type", "text"}}, Json{{"type", "text"}, {"text", "b"}}}));
    for (const auto& c : std::vector<Case>{
             {"full", good_body()},
             {"minimal", without(without(without(good_body(), "max_tokens"), "reasoning"), "stream_options")},
             {"max_tokens 1", with(good_body(), "max_tokens", 1)},
             {"max_tokens 4096", with(good_body(), "max_tokens", 4096)},
             {"include_usage false", with(good_body(), "stream_options", {{"include_usage", false}})},
             {"empty stream_options", with(good_body(), "stream_options", Json::object())},
             {"200 messages", with(good_body(), "messages", messages(200, user("hi")))},
             {"text parts", with(good_body(), "messages", Json::array({parts}))},
             {"a large text", with(good_body(), "messages", Json::array({user(std::string(1000 * 1000, 'a'))}))},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(validate_body(c.body, route)) << sentence_of(validate_body(c.body, route));
    }
    Json body = {
        {"stream", true}, {"model", route}, {"messages", Json::array({Json{{"role", "user"}, {"content", "é"}}})}};
    EXPECT_EQ(validate_body(body, route).value(),
              R"({"messages":[{"content":"é","role":"user"}],"model":"openai/gpt-5","stream":true})");
}

TEST(ChatRequestChecks, TheOneModelAskedWithoutReasoningMayDisableIt) {
    const std::string hermes = "nousresearch/hermes-4-405b";
    Json body = with(with(good_body(), "model", hermes), "reasoning", {{"enabled", false}, {"exclude", true}});
    EXPECT_TRUE(validate_body(body, hermes));
    EXPECT_EQ(sentence_of(validate_body(with(body, "reasoning", {{"enabled", false}, {"exclude", false}}), hermes)),
              "Unsupported chat reasoning options.");
}

TEST(ChatRequestChecks, FeatherlessBodiesTakeEitherAllowanceAndLoseOpenRouterOptions) {
    Json body = without(good_body(), "max_tokens");
    body["max_completion_tokens"] = 512;
    EXPECT_EQ(validate_hosted_body(body, route, featherless).value(),
              R"({"max_completion_tokens":512,"messages":[{"content":"Be brief.","role":"system"},)"
              R"({"content":"Hi","role":"user"}],"model":"openai/gpt-5","stream":true})");
    EXPECT_EQ(validate_hosted_body(good_body(), route, featherless).value(),
              validate_hosted_body(body, route, featherless).value());

    EXPECT_EQ(sentence_of(validate_hosted_body(with(good_body(), "max_completion_tokens", 512), route, featherless)),
              "Specify one output token allowance.");
    EXPECT_EQ(sentence_of(validate_hosted_body(Json("x"), route, featherless)), "Invalid chat request.");
    // Its options are checked as strictly before they are dropped, and the sentences name Featherless.
    EXPECT_EQ(sentence_of(validate_hosted_body(with(good_body(), "reasoning", Json::object()), route, featherless)),
              "Unsupported chat reasoning options.");
    EXPECT_EQ(sentence_of(validate_hosted_body(with(good_body(), "model", "x"), route, featherless)),
              "The chat model does not match this Brivet's saved Featherless model.");
    EXPECT_EQ(sentence_of(validate_hosted_body(with(good_body(), "max_completion_tokens", 512), route, openrouter)),
              "Unsupported chat request options.");
}

TEST(ChatRequestChecks, InputSizeAndOutputAllowanceOfTheStart) {
    EXPECT_EQ(input_size(good_body()).value(),
              std::string(R"([{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}])").size());
    EXPECT_EQ(input_size(without(good_body(), "messages")).error().sentence, "Missing messages.");
    EXPECT_EQ(input_size(Json::array()).error().sentence, "Missing messages.");

    EXPECT_EQ(output_allowance(good_body(), openrouter).value(), 512u);
    EXPECT_EQ(output_allowance(with(good_body(), "max_tokens", 0), openrouter).value(), 0u);
    Json completion_only = with(without(good_body(), "max_tokens"), "max_completion_tokens", 300);
    EXPECT_EQ(output_allowance(completion_only, featherless).value(), 300u);
    for (const auto& [body, provider] : std::vector<std::pair<Json, HostedProvider>>{
             {with(good_body(), "max_tokens", 12.5), openrouter},
             {with(good_body(), "max_tokens", -1), openrouter},
             {with(good_body(), "max_tokens", 1e3), openrouter},
             {with(good_body(), "max_tokens", "512"), openrouter},
             {completion_only, openrouter},
             {with(completion_only, "max_tokens", 12.5), featherless},
             {without(good_body(), "max_tokens"), featherless},
         }) {
        SCOPED_TRACE(body.dump());
        EXPECT_EQ(output_allowance(body, provider).error().sentence, "Missing output token allowance.");
    }
}

}  // namespace
}  // namespace brivet::openrouter_chat
