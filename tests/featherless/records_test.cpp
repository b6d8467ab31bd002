#include "featherless/records.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::featherless {
namespace {

constexpr const char* exact_id = "A Featherless model requires its exact, case-sensitive catalog ID.";

std::string sentence_of(const Result<void>& result) { return result ? "" : result.error().sentence; }

TEST(FeatherlessIds, OnlyAnExactCatalogIdMaps) {
    std::string long_id = "org/" + std::string(236, 'm');  // 240 bytes
    struct Case {
        std::string native;
        std::string id;
        bool valid;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"featherless:Org/Model-7B", "Org/Model-7B", true},
             {"featherless:a.b_c/d-e.f", "a.b_c/d-e.f", true},
             {"featherless:" + long_id, long_id, true},
             {"featherless:" + long_id + "m", long_id + "m", false},
             {"featherless:a/b/c", "a/b/c", false},
             {"featherless:./x", "./x", false},
             {"featherless:org/..", "org/..", false},
             {"featherless:org", "org", false},
             {"featherless:/model", "/model", false},
             {"featherless:org/mo del", "org/mo del", false},
             {"featherless:org/model", "Org/model", false},
             {"Featherless:org/model", "org/model", false},
             {"org/model", "org/model", false},
         }) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(sentence_of(validate_model_mapping(c.native, c.id)), c.valid ? "" : exact_id);
    }
}

TEST(FeatherlessIds, ARouteNeedsAnExactWellFormedRecord) {
    Json mapping = Json::parse(R"({
        "featherless:Org/Model-7B": {"provider": "Featherless", "featherlessId": "Org/Model-7B", "extra": 1},
        "featherless:org/lower": {"provider": "featherless", "featherlessId": "org/lower"},
        "featherless:org/other": {"provider": "Featherless", "featherlessId": "org/different"},
        "featherless:org/number": {"provider": "Featherless", "featherlessId": 7}
    })");
    struct Case {
        const char* id;
        const char* outcome;  // the route or the sentence
    };
    for (const auto& c : std::initializer_list<Case>{
             {"featherless:Org/Model-7B", "Org/Model-7B"},
             {"featherless:org/model-7b", "Set up this Brivet's model with Featherless before sending a message."},
             {"featherless:org/lower", "Invalid saved Featherless model setup."},
             {"featherless:org/other", "Invalid saved Featherless model setup."},
             {"featherless:org/number", "Invalid saved Featherless model setup."},
             {"featherless:a/b/c", exact_id},
             {"openai/gpt-5", "A Featherless soul ID is required."},
         }) {
        SCOPED_TRACE(c.id);
        auto route = route_from_value(mapping, c.id);
        EXPECT_EQ(route ? *route : route.error().sentence, c.outcome);
    }
    EXPECT_EQ(route_from_value(Json::array(), "featherless:Org/Model-7B").error().sentence,
              "Invalid saved Featherless model setup.");
}

TEST(FeatherlessChecks, PlanAnswers) {
    const std::string invalid = "Featherless returned an invalid plan response. Try again.";
    const std::string no_api = "This Featherless plan does not include API access. Review your Featherless plan.";
    struct Case {
        const char* plan;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {R"({"id": "p"})", ""},
             {R"({"id": "p", "api_access": true})", ""},
             {R"({"id": "p", "api_access": "no"})", ""},
             {R"({"id": "p", "api_access": false})", no_api},
             {R"({"id": ""})", invalid},
             {R"({"id": 5})", invalid},
             {R"({"plan": "p"})", invalid},
             {R"(["p"])", invalid},
         }) {
        SCOPED_TRACE(c.plan);
        EXPECT_EQ(sentence_of(validate_plan(Json::parse(c.plan))), c.sentence);
    }
}

TEST(FeatherlessChecks, CatalogEntriesInTheirOrder) {
    const std::string gone = "This Featherless model is no longer available. Refresh the model catalog.";
    const std::string not_on_plan =
        "This model is not available on your Featherless plan. Choose another model or review your plan.";
    const std::string inactive = "This Featherless model is not currently active. Choose another model.";
    const std::string modalities = "The Featherless soul model must support text input and output.";
    const std::string generation = "The Featherless soul model must support text generation.";
    struct Case {
        const char* entry;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {R"({"id": "org/m", "input_modalities": ["text"], "output_modalities": ["text"]})", ""},
             {R"({"id": "org/m", "status": "active", "available_on_current_plan": true})", ""},
             {R"({"id": "org/m", "status": 3, "available_on_current_plan": "no"})", ""},
             {R"({"id": "org/M"})", gone},
             {R"({"name": "org/m"})", gone},
             {R"({"id": "org/m", "available_on_current_plan": false, "status": "cold"})", not_on_plan},
             {R"({"id": "org/m", "status": "cold", "input_modalities": []})", inactive},
             {R"({"id": "org/m", "input_modalities": ["image"]})", modalities},
             {R"({"id": "org/m", "output_modalities": "text"})", modalities},
             {R"({"id": "org/m", "tasks": []})", ""},
             {R"({"id": "org/m", "tasks": ["summarization", "text-generation"]})", ""},
             {R"({"id": "org/m", "tasks": ["summarization", "translation"]})", generation},
             {R"({"id": "org/m", "tasks": "text-generation"})", generation},
             {R"({"id": "org/m", "tasks": ["text-generation"], "model_class": "text-embedding"})", generation},
             {R"({"id": "org/m", "model_class": "Whisper_ASR"})", generation},
             {R"({"id": "org/m", "model_class": "causal-lm"})", ""},
             {R"({"id": "org/m", "model_class": "lasr-parser"})", ""},
             {R"({"id": "org/m", "model_class": 12})", ""},
         }) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(sentence_of(validate_catalog_model(Json::parse(c.entry), "org/m")), c.sentence);
    }
}

TEST(FeatherlessSentences, StatusesOfAFailingChatAnswer) {
    struct Case {
        std::uint16_t status;
        const char* sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {301, "Featherless returned a redirect; the chat request was stopped."},
             {399, "Featherless returned a redirect; the chat request was stopped."},
             {401, "Featherless rejected the saved key. Reconnect Featherless in Settings."},
             {402, "Featherless needs more credits before it can reply."},
             {403,
              "Featherless authentication does not allow access to this model. Check your plan and Hugging Face "
              "model access."},
             {404,
              "This model is currently unavailable on Featherless. Refresh the model catalog or choose another "
              "model."},
             {408, "Featherless timed out. Try again."},
             {504, "Featherless timed out. Try again."},
             {413, "This conversation is too large for Featherless. Start a new chat or reduce the Brivet's context."},
             {429, "Featherless is rate limiting requests. Wait for other replies to finish, then try again."},
             {503,
              "Featherless has no available capacity for this model, so it is temporarily unavailable. Wait a "
              "moment and retry, or choose another model."},
             {300, "Featherless could not accept this chat request (HTTP 300). Try again or review the model setup."},
             {500, "Featherless could not accept this chat request (HTTP 500). Try again or review the model setup."},
         }) {
        EXPECT_EQ(status_error(c.status), c.sentence) << c.status;
    }
}

TEST(FeatherlessSentences, ErrorBodiesAreClassifiedForTheStatusesThatCarryThem) {
    const std::string cold =
        "This Featherless model is unavailable while cold or loading. Warm it on Featherless or choose another model, "
        "then retry.";
    const std::string context =
        "This conversation exceeds the Featherless model or plan context limit. Start a new chat or reduce the "
        "Brivet's context.";
    const std::string capacity = status_error(503);
    const std::string concurrency =
        "Featherless is rate limiting concurrent requests. Wait for another request to finish, then retry.";
    struct Case {
        std::uint16_t status;
        const char* body;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {422, R"({"error": {"code": "Context-Length-Exceeded"}})", context},
             {404, R"({"error": {"code": "Context-Length-Exceeded"}})", status_error(404)},
             {500, R"({"detail": "No available worker for this model"})", capacity},
             {503, R"({"error": {"type": "model_loading"}})", cold},
             {400, R"({"error": {"code": 42, "type": "MODEL-COLD"}})", cold},
             {400, R"({"error": {"message": "The Model is not ready for inference"}})", cold},
             {400, R"({"message": "Context window would EXCEED the maximum"})", context},
             {400, R"({"message": "context window is fine"})", status_error(400)},
             {400, R"({"error": {"message": "Prompt is too long"}})", context},
             {409, R"({"error": {"code": "no_valid_executor"}})", capacity},
             {429, R"({"error": {"code": "too-many-concurrent-requests"}})", concurrency},
             {429, R"({"error": {"message": "concurrency limit reached"}})", concurrency},
             {429, R"({"error": {"message": "slow down"}})", status_error(429)},
             {502, R"({"error": "model is cold", "detail": "model is cold"})", cold},
             {502, R"("model is cold")", status_error(502)},
             {401, R"({"error": {"code": "model_cold"}})", status_error(401)},
         }) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(classified_error(c.status, Json::parse(c.body)), c.sentence);
    }
}

}  // namespace
}  // namespace brivet::featherless
