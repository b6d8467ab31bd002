#include "model_setup/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/json.hpp"
#include "support/provider_commands.hpp"

namespace brivet::model_setup {
namespace {

using testing::Reply;
using Operation = keychain::MemoryKeychain::Operation;

const std::string provider_save =
    "Could not save the provider key. Credential access is paused; reconnect or explicitly retry the saved key in "
    "settings.";
const std::string provider_removal =
    "Could not remove the saved provider key. Credential access is paused; retry removal or explicitly reconnect in "
    "settings.";
const std::string openrouter_save =
    "Could not save the OpenRouter key. Credential access is paused; reconnect or explicitly retry the saved key in "
    "settings.";
const keychain::Item openrouter_item{"app.brivet.desktop.openrouter", "api-key"};
const keychain::Item gemini_item{"app.brivet.desktop.providers", "GEMINI_API_KEY"};

constexpr const char* inference_key = R"({"data": {"label": "k", "is_management_key": false, "disabled": false}})";
constexpr const char* catalog = R"({"data": [
    {"id": "openai/gpt-5", "architecture": {"input_modalities": ["text", "image"], "output_modalities": ["text"]}},
    {"id": "openai/gpt-image", "architecture": {"input_modalities": ["text"], "output_modalities": ["image"]}},
    {"id": "openai/gpt-image", "architecture": {"input_modalities": ["text"], "output_modalities": ["text"]}},
    {"id": "openai/bare"}
]})";

class ModelSetupCommands : public testing::ProviderCommands {
protected:
    ModelSetupCommands() {
        register_commands(commands.table, Services{&session, stand_in_origins()});
        service.route("GET", "/api/v1/key", Reply::json(200, inference_key));
        service.route("GET", "/api/v1/models", Reply::json(200, catalog));
    }

    Result<Json> enable(const std::string& model, const std::string& vendor, const std::string& id) {
        return commands.call("openrouter_enable_model", {{"model", model}, {"provider", vendor}, {"openrouterId", id}});
    }
    std::string mapping_file() {
        std::ifstream file(home / "data/app.brivet.desktop/openrouter-models.json");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(ModelSetupCommands, VendorKeysAreSavedTrimmedTestedAndForgotten) {
    ASSERT_EQ(commands.call("provider_save_key", {{"provider", "Google"}, {"key", "  gem-1 "}}).value(), Json(nullptr));
    EXPECT_EQ(keychain->stored(gemini_item), "gem-1");
    EXPECT_EQ(commands.call("provider_has_key", {{"provider", "Google"}, {"retryAccess", false}}).value(), true);
    EXPECT_EQ(sentence("provider_has_key", {{"provider", "google"}, {"retryAccess", false}}),
              "Unsupported key provider");
    EXPECT_EQ(sentence("provider_save_key", {{"provider", "Meta"}, {"key", "k"}}), "Unsupported key provider");

    // A refused key pauses the credential: the older key is not reported until the user retries.
    for (const char* refused : {"   ", "gem\t2", "gem\n2"}) {
        EXPECT_EQ(sentence("provider_save_key", {{"provider", "Google"}, {"key", refused}}), "Enter a valid API key");
        EXPECT_EQ(sentence("provider_has_key", {{"provider", "Google"}, {"retryAccess", false}}), provider_save);
    }
    EXPECT_EQ(keychain->stored(gemini_item), "gem-1");
    EXPECT_EQ(commands.call("provider_has_key", {{"provider", "Google"}, {"retryAccess", true}}).value(), true);

    ASSERT_EQ(commands.call("provider_forget_key", {{"provider", "Google"}}).value(), Json(nullptr));
    EXPECT_EQ(keychain->stored(gemini_item), std::nullopt);
    EXPECT_EQ(commands.call("provider_has_key", {{"provider", "Google"}, {"retryAccess", false}}).value(), false);
    EXPECT_EQ(commands.call("provider_forget_key", {{"provider", "Google"}}).value(), Json(nullptr))
        << "nothing to remove";

    keychain->fail(Operation::Remove, keychain::Failure::Other);
    EXPECT_EQ(sentence("provider_forget_key", {{"provider", "Google"}}), provider_removal);
    EXPECT_EQ(sentence("provider_has_key", {{"provider", "Google"}, {"retryAccess", false}}), provider_removal);
    keychain->fail(Operation::Write, keychain::Failure::Unreachable);
    EXPECT_EQ(sentence("provider_save_key", {{"provider", "Google"}, {"key", "gem-3"}}), provider_save);
}

TEST_F(ModelSetupCommands, AnOpenRouterKeyIsSavedOnlyAfterTheServiceAcceptsIt) {
    ASSERT_EQ(commands.call("openrouter_save_key", {{"key", " sk-or-1 "}}).value(), Json(nullptr));
    EXPECT_EQ(keychain->stored(openrouter_item), "sk-or-1");
    auto checks = service.requests_to("/api/v1/key");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("Authorization"), "Bearer sk-or-1");
    EXPECT_EQ(commands.call("openrouter_status", {{"retryAccess", false}})->dump(),
              R"({"has_key":true,"valid":true,"message":"OpenRouter connected"})");

    EXPECT_EQ(sentence("openrouter_save_key", {{"key", "\n"}}), "Paste an OpenRouter API key");
    EXPECT_EQ(service.requests_to("/api/v1/key").size(), 2u) << "a blank key is never sent";
    EXPECT_EQ(sentence("openrouter_status", {{"retryAccess", false}}), openrouter_save);

    service.route("GET", "/api/v1/key", Reply::json(401, "{}"));
    EXPECT_EQ(sentence("openrouter_save_key", {{"key", "sk-or-bad"}}),
              "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.");
    EXPECT_EQ(keychain->stored(openrouter_item), "sk-or-1");
    EXPECT_EQ(sentence("openrouter_status", {{"retryAccess", false}}), openrouter_save);
    EXPECT_EQ(sentence("openrouter_enable_model",
                       {{"model", "gpt-5"}, {"provider", "OpenAI"}, {"openrouterId", "openai/gpt-5"}}),
              openrouter_save);
}

TEST_F(ModelSetupCommands, StatusReportsTheKeyCheck) {
    EXPECT_EQ(commands.call("openrouter_status", {{"retryAccess", false}})->dump(),
              R"({"has_key":false,"valid":false,"message":"Get an OpenRouter key and paste it to continue."})");
    keychain->put(openrouter_item, "sk-or-1");
    const std::string management = "Use an active OpenRouter inference key, not a management key.";
    struct Case {
        Reply answer;
        std::string message;  // empty: valid
    };
    for (const auto& c : std::vector<Case>{
             {Reply::json(200, R"({"data": {"is_provisioning_key": "true"}})"), ""},
             {Reply::json(200, R"({"data": {"is_management_key": true}})"), management},
             {Reply::json(200, R"({"data": {"is_provisioning_key": true}})"), management},
             {Reply::json(200, R"({"data": {"disabled": true}})"), management},
             {Reply::json(200, R"({"data": "key"})"), "Invalid key validation response"},
             {Reply::json(200, R"({"label": "k"})"), "Invalid key validation response"},
             {Reply::json(200, "not json"), "Invalid key validation response"},
             {Reply::json(403, "{}"), "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings."},
             {Reply::json(429, "{}"), "OpenRouter is rate limiting requests. Try again shortly."},
             {Reply::json(500, "{}"), "OpenRouter could not validate the key. Try again."},
         }) {
        SCOPED_TRACE(c.message);
        service.route("GET", "/api/v1/key", c.answer);
        auto status = commands.call("openrouter_status", {{"retryAccess", true}});
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, (Json{{"has_key", true},
                                 {"valid", c.message.empty()},
                                 {"message", c.message.empty() ? "OpenRouter connected" : c.message}}));
    }
}

TEST_F(ModelSetupCommands, ForgettingTheOpenRouterKeyLeavesTheEnvironmentKeyInUse) {
    keychain->put(openrouter_item, "sk-or-saved");
    home.env.set("OPENROUTER_API_KEY", " sk-or-env ");
    ASSERT_EQ(commands.call("openrouter_forget_key").value(), Json(nullptr));
    EXPECT_EQ(keychain->stored(openrouter_item), std::nullopt);
    EXPECT_EQ(commands.call("openrouter_status", {{"retryAccess", false}})->at("has_key"), true);
    EXPECT_EQ(service.requests_to("/api/v1/key").back().header("Authorization"), "Bearer sk-or-env");
}

TEST_F(ModelSetupCommands, EnablingAModelSavesItsRouteAfterTheLiveCatalogAgrees) {
    keychain->put(openrouter_item, "sk-or-1");
    auto enabled = enable("gpt-5", "OpenAI", "openai/gpt-5");
    ASSERT_TRUE(enabled) << enabled.error().sentence;
    EXPECT_EQ(*enabled, "openai/gpt-5");
    ASSERT_EQ(service.requests_to("/api/v1/models").size(), 1u);
    EXPECT_EQ(service.requests_to("/api/v1/models")[0].header("Authorization"), "Bearer sk-or-1");
    ASSERT_TRUE(
        enable("llama", "Meta", "meta-llama/llama-4").error().sentence.starts_with("This model is unavailable"));
    ASSERT_TRUE(enable("~gpt-5", "OpenAI", "openai/gpt-5"));
    EXPECT_EQ(mapping_file(),
              "{\n"
              "  \"gpt-5\": {\n    \"openrouterId\": \"openai/gpt-5\",\n    \"provider\": \"OpenAI\"\n  },\n"
              "  \"~gpt-5\": {\n    \"openrouterId\": \"openai/gpt-5\",\n    \"provider\": \"OpenAI\"\n  }\n"
              "}");
}

TEST_F(ModelSetupCommands, EnablingRefusesBeforeTheNetworkWhenItCan) {
    EXPECT_EQ(enable("gpt 5", "OpenAI", "openai/gpt-5").error().sentence, "A valid native model ID is required.");
    EXPECT_EQ(enable("gpt-5", "OpenAI", "anthropic/gpt-5").error().sentence,
              "The OpenRouter model mapping does not match this provider.");
    EXPECT_EQ(enable("gpt-5", "OpenAI", "openai/gpt-5").error().sentence,
              "Connect OpenRouter in Settings before sending a message.");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ModelSetupCommands, EnablingReportsCatalogProblemsAndLeavesTheCredentialAlone) {
    keychain->put(openrouter_item, "sk-or-1");
    Reply huge = Reply::json(200, "{}");
    huge.declared_length = 64 * 1024 * 1024;
    struct Case {
        Reply catalog;
        const char* id;
        const char* sentence;
    };
    for (const auto& c : std::vector<Case>{
             {Reply::json(200, catalog), "openai/gpt-image",
              "The mapped OpenRouter model must support text input and output."},
             {Reply::json(200, catalog), "openai/bare",
              "The mapped OpenRouter model must support text input and output."},
             {Reply::json(200, R"({"models": []})"), "openai/gpt-5", "Invalid OpenRouter model catalog"},
             {Reply::json(200, R"({"data": [{"id": 5}]})"), "openai/gpt-5", "Invalid OpenRouter model catalog"},
             {huge, "openai/gpt-5", "Invalid OpenRouter model catalog"},
             {Reply::json(502, catalog), "openai/gpt-5", "OpenRouter model catalog is unavailable. Retry shortly."},
             {Reply::json(301, catalog), "openai/gpt-5", "OpenRouter model catalog is unavailable. Retry shortly."},
         }) {
        SCOPED_TRACE(c.sentence);
        service.route("GET", "/api/v1/models", c.catalog);
        EXPECT_EQ(enable("native", "OpenAI", c.id).error().sentence, c.sentence);
    }
    EXPECT_EQ(mapping_file(), "");
    EXPECT_FALSE(session.known_unavailable("OPENROUTER_API_KEY"));

    service.route("GET", "/api/v1/key", Reply::json(429, "{}"));
    EXPECT_EQ(enable("gpt-5", "OpenAI", "openai/gpt-5").error().sentence,
              "OpenRouter is rate limiting requests. Try again shortly.");
    EXPECT_FALSE(session.known_unavailable("OPENROUTER_API_KEY"));
}

TEST_F(ModelSetupCommands, ThePublicCatalogOriginsAreTheConfiguredOnes) {
    EXPECT_EQ(commands.call("model_catalog_origins").value().dump(), Json({{"openrouter", service.origin()},
                                                                           {"featherless", service.origin()},
                                                                           {"huggingFace", "https://huggingface.co"}})
                                                                         .dump());
}

}  // namespace
}  // namespace brivet::model_setup
