/*
 * Calls the Featherless commands by name through a command table, with an in-memory keychain and a
 * local service that gives prepared replies. A test sets a key or a route, makes a call, then
 * checks the answer, the requests that reached the service and what was stored. The credential
 * session lives through the whole test and remembers a key, its absence or a pause, so the order
 * of calls matters. After a failed save or removal, commands that need the key return the pause
 * sentence until a status call with retryAccess true reads it again.
 */
#include "featherless/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/json.hpp"
#include "featherless/provider.hpp"
#include "support/provider_commands.hpp"

namespace brivet::featherless {
namespace {

using testing::Reply;

const std::string save_sentence =
    "Could not save the Featherless key. Credential access is paused; reconnect or explicitly retry the saved key in "
    "settings.";
// The entry the commands read and write. Tests use it to plant a key as if saved earlier and to
// see what is left, so it must match the entry the commands use.
const keychain::Item item{"app.brivet.desktop.featherless", "api-key"};

class FeatherlessCommands : public testing::ProviderCommands {
protected:
    FeatherlessCommands() {
        // The table is given a pointer to the session, so the session has to live as long as the
        // commands are called.
        register_commands(commands.table, Services{&session, stand_in_origins()});
        service.route("GET", "/v1/plan", Reply::json(200, R"({"id": "premium", "api_access": true})"));
    }

    Result<Json> call(const std::string& name, Json arguments = Json::object()) {
        return commands.call(name, std::move(arguments));
    }
};

TEST_F(FeatherlessCommands, ASavedKeyIsCheckedWithTheTrimmedKeyThenKept) {
    // The spaces and line break around the key are removed before it is used: both the stored key
    // and the Authorization header hold the bare "fl-secret-1". A successful save answers null.
    ASSERT_EQ(call("featherless_save_key", {{"key", "  fl-secret-1 \n"}}).value(), Json(nullptr));
    EXPECT_EQ(keychain->stored(item), "fl-secret-1");
    auto plan_checks = service.requests_to("/v1/plan");
    ASSERT_EQ(plan_checks.size(), 1u);
    EXPECT_EQ(plan_checks[0].header("Authorization"), "Bearer fl-secret-1");

    auto status = call("featherless_status", {{"retryAccess", false}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dump(), R"({"has_key":true,"valid":true,"message":"Featherless connected"})");
    EXPECT_EQ(keychain->calls(keychain::MemoryKeychain::Operation::Read), 0) << "the saved key is held in the session";
}

TEST_F(FeatherlessCommands, ARefusedKeyPausesTheCredentialSoTheOlderKeyStopsBeingUsed) {
    keychain->put(item, "fl-old");
    // This call reads "fl-old" into the session and makes the first plan request, which is the one
    // counted below.
    ASSERT_EQ(call("featherless_status", {{"retryAccess", false}})->at("valid"), true);

    EXPECT_EQ(sentence("featherless_save_key", {{"key", " \t "}}), "Paste a Featherless API key.");
    EXPECT_EQ(service.requests_to("/v1/plan").size(), 1u) << "a blank key is never sent";
    // Even a blank key, refused without a request, pauses the credential: the older key is still
    // stored but no longer used.
    EXPECT_EQ(sentence("featherless_status", {{"retryAccess", false}}), save_sentence);

    service.route("GET", "/v1/plan", Reply::json(200, R"({"id": "basic", "api_access": false})"));
    EXPECT_EQ(sentence("featherless_save_key", {{"key", "fl-new"}}),
              "This Featherless plan does not include API access. Review your Featherless plan.");
    // The plan is checked before the keychain is written, so a refused key does not replace the
    // older one.
    EXPECT_EQ(keychain->stored(item), "fl-old");
    // The pause holds for enabling a model too, not just for the status.
    EXPECT_EQ(sentence("featherless_enable_model", {{"model", "featherless:org/m"}, {"featherlessId", "org/m"}}),
              save_sentence);

    // Only the user's explicit retry reads the saved key again.
    service.route("GET", "/v1/plan", Reply::json(200, R"({"id": "premium"})"));
    // The plan reply now has no api_access field, and the key is accepted: only the explicit false
    // above was refused.
    auto retried = call("featherless_status", {{"retryAccess", true}});
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->at("valid"), true);
    EXPECT_EQ(service.requests_to("/v1/plan").back().header("Authorization"), "Bearer fl-old");

    // From here the plan accepts the key and the keychain write fails. That pauses the credential
    // as well, so the next status does not fall back to "fl-old".
    keychain->fail(keychain::MemoryKeychain::Operation::Write, keychain::Failure::Other);
    EXPECT_EQ(sentence("featherless_save_key", {{"key", "fl-new"}}), save_sentence);
    EXPECT_EQ(sentence("featherless_status", {{"retryAccess", false}}), save_sentence);
}

TEST_F(FeatherlessCommands, StatusReportsThePlanCheckOfTheKey) {
    // With no key there is nothing to check, and the session now remembers that the key is absent.
    EXPECT_EQ(call("featherless_status", {{"retryAccess", false}})->dump(),
              R"({"has_key":false,"valid":false,"message":"Get a Featherless key and paste it to continue."})");
    keychain->put(item, "fl-key");
    Reply too_large = Reply::json(200, "{}");
    // The body is only two bytes, so the refusal rests on the declared length, 64 × 1,024 + 1.
    too_large.declared_length = 65537;
    Reply cut = Reply::json(200, "");
    // Declares 50 bytes but sends the 6 of {"id": and ends, so the reader sees a body that stops
    // early.
    cut.declared_length = 50;
    cut.pieces = {{R"({"id":)"}};
    struct Case {
        const char* what;
        Reply plan;
        std::string message;
    };
    // The status decides before the body is read as a plan: the 401 to 302 rows all carry valid
    // JSON. A failed check leaves has_key true, since the key is still there, and only valid and
    // the message change.
    for (const auto& c : std::vector<Case>{
             {"401", Reply::json(401, "{}"), "Featherless rejected the saved key. Reconnect Featherless in Settings."},
             {"403", Reply::json(403, "{}"), "Featherless rejected the saved key. Reconnect Featherless in Settings."},
             {"429", Reply::json(429, "{}"), "Featherless is rate limiting requests. Try again shortly."},
             {"500", Reply::json(500, "{}"), "Featherless could not validate the key. Try again."},
             {"302", Reply::json(302, "{}"), "Featherless could not validate the key. Try again."},
             {"not JSON", Reply::json(200, "<html>"), "Featherless returned an invalid response. Try again."},
             {"no id", Reply::json(200, R"({"name": "p"})"),
              "Featherless returned an invalid plan response. Try again."},
             {"too large", too_large, "Featherless response is too large."},
             {"cut short", cut, "Featherless response was interrupted. Try again."},
         }) {
        SCOPED_TRACE(c.what);
        service.route("GET", "/v1/plan", c.plan);
        // The first call above cached "absent": the key saved since is read on the user's retry.
        auto status = call("featherless_status", {{"retryAccess", true}});
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, (Json{{"has_key", true}, {"valid", false}, {"message", c.message}}));
    }
}

TEST_F(FeatherlessCommands, AnUnreachableServiceIsReported) {
    // A second command table with its own origins, sharing the fixture's session and keychain.
    testing::CommandRunner offline;
    origins::ServiceOrigins origins;
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once and the test needs no timeout.
    origins.featherless_api = "http://127.0.0.1:1";
    register_commands(offline.table, Services{&session, origins});
    keychain->put(item, "fl-key");
    EXPECT_EQ(offline.call("featherless_status", {{"retryAccess", false}})->at("message"),
              "Could not reach Featherless. Check your connection and retry.");
    EXPECT_EQ(offline.call("featherless_models").error().sentence,
              "Could not load Featherless models. Check your connection and retry.");
}

TEST_F(FeatherlessCommands, ForgettingTheKeyFallsBackToTheEnvironment) {
    keychain->put(item, "fl-saved");
    // The variable is trimmed like a pasted key, as the header below shows.
    home.env.set("FEATHERLESS_API_KEY", "  fl-from-env ");
    ASSERT_EQ(call("featherless_forget_key").value(), Json(nullptr));
    EXPECT_EQ(keychain->stored(item), std::nullopt);
    ASSERT_EQ(call("featherless_status", {{"retryAccess", false}})->at("valid"), true);
    EXPECT_EQ(service.requests_to("/v1/plan").back().header("Authorization"), "Bearer fl-from-env");

    // A failed removal pauses the credential with its own sentence. The environment variable is
    // still set, yet the status does not fall back to it: the fallback needs a removal that
    // succeeded.
    keychain->fail(keychain::MemoryKeychain::Operation::Remove, keychain::Failure::Unreachable);
    const std::string removal =
        "Could not remove the saved Featherless key. Credential access is paused; retry removal or explicitly "
        "reconnect in settings.";
    EXPECT_EQ(sentence("featherless_forget_key"), removal);
    EXPECT_EQ(sentence("featherless_status", {{"retryAccess", false}}), removal);
}

TEST_F(FeatherlessCommands, TheCatalogIsPassedOnAsItCame) {
    // The keys are deliberately out of alphabetical order, "zeta" before "alpha" and "data" before
    // "object". Comparing the dumped text shows that order and unknown fields survive, which
    // comparing single values would not.
    const char* document = R"({"data":[{"id":"org/m","zeta":1,"alpha":[true,null]}],"object":"list"})";
    service.route("GET", "/v1/models", Reply::json(200, document));
    auto catalog = call("featherless_models");
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->dump(), document);
    // The catalog loads with no key stored, and its request has no Authorization header.
    EXPECT_EQ(service.requests_to("/v1/models").at(0).header("Authorization"), std::nullopt);

    Reply oversized = Reply::json(200, "{}");
    // One byte over 32 MiB. Again the declared length alone causes the refusal.
    oversized.declared_length = 32 * 1024 * 1024 + 1;
    struct Case {
        Reply reply;
        const char* sentence;
    };
    // A usable catalog is an object with a non-empty "data" array. An empty array, another key and
    // a bare array share one sentence, while the 503 is refused although its body would pass.
    for (const auto& c : std::vector<Case>{
             {Reply::json(200, R"({"data": []})"),
              "Featherless returned an empty or invalid model catalog. Try again."},
             {Reply::json(200, R"({"models": [1]})"),
              "Featherless returned an empty or invalid model catalog. Try again."},
             {Reply::json(200, R"([1])"), "Featherless returned an empty or invalid model catalog. Try again."},
             {Reply::json(503, R"({"data": [1]})"), "Featherless model catalog is unavailable. Retry shortly."},
             {oversized, "Featherless response is too large."},
         }) {
        SCOPED_TRACE(c.sentence);
        service.route("GET", "/v1/models", c.reply);
        EXPECT_EQ(sentence("featherless_models"), c.sentence);
    }
}

TEST_F(FeatherlessCommands, EnablingAModelChecksItsLiveEntryAndSavesTheRoute) {
    keychain->put(item, "fl-key");
    // The ID goes into the path with its case unchanged, so a request in lower case would miss
    // this route.
    service.route("GET", "/v1/models/Org/Model-7B",
                  Reply::json(200, R"({"id": "Org/Model-7B", "status": "active", "tasks": ["text-generation"],
                                       "input_modalities": ["text"], "output_modalities": ["text"]})"));
    auto enabled =
        call("featherless_enable_model", {{"model", "featherless:Org/Model-7B"}, {"featherlessId", "Org/Model-7B"}});
    ASSERT_TRUE(enabled) << enabled.error().sentence;
    EXPECT_EQ(*enabled, "Org/Model-7B");
    auto entry_requests = service.requests_to("/v1/models/Org/Model-7B");
    ASSERT_EQ(entry_requests.size(), 1u);
    EXPECT_EQ(entry_requests[0].header("Authorization"), "Bearer fl-key");
    std::ifstream file(home / "data/app.brivet.desktop/featherless-models.json");
    // Compares the exact bytes of the file: two-space indentation, the model name as the key and
    // no line break at the end.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
              "{\n  \"featherless:Org/Model-7B\": {\n    \"featherlessId\": \"Org/Model-7B\",\n"
              "    \"provider\": \"Featherless\"\n  }\n}");
    // Reads the route back under the full model name, prefix included, which is how it was saved.
    EXPECT_EQ(saved_route("featherless:Org/Model-7B").value(), "Org/Model-7B");
}

TEST_F(FeatherlessCommands, EnablingRefusesBadIdsMissingKeysAndUnusableEntries) {
    // Builds both arguments from one ID so that they agree, and a refusal comes from a later
    // check.
    auto enable = [&](const std::string& id) {
        return sentence("featherless_enable_model", {{"model", "featherless:" + id}, {"featherlessId", id}});
    };
    // The part after "featherless:" must equal featherlessId. "org/a" and "org/b" differ, so the
    // call ends before the key matters.
    EXPECT_EQ(sentence("featherless_enable_model", {{"model", "featherless:org/a"}, {"featherlessId", "org/b"}}),
              "A Featherless model requires its exact, case-sensitive catalog ID.");
    EXPECT_EQ(enable("org/m"), "Connect Featherless in Settings before sending a message.");
    EXPECT_TRUE(service.requests().empty()) << "nothing is sent without a valid id and a key";

    keychain->put(item, "fl-key");
    // The refusal above left "absent" in the session, so a key put straight into the keychain
    // would go unnoticed. Reading with true makes the session look again.
    ASSERT_TRUE(session.read(credential_session::featherless(), true));
    Reply oversized = Reply::json(200, "{}");
    oversized.declared_length = 2 * 1024 * 1024;
    struct Case {
        Reply entry;
        const char* sentence;
    };
    // A 403 here speaks of access to this one model, while the same status from the plan check
    // means a rejected key. A 202 is refused although it is a success code. In the last row the
    // entry is well formed but carries another ID than the one asked for.
    for (const auto& c : std::vector<Case>{
             {oversized, "Featherless response is too large."},
             {Reply::json(401, "{}"), "Featherless rejected the saved key. Reconnect Featherless in Settings."},
             {Reply::json(403, "{}"),
              "Your Featherless account cannot access this model. Check your plan and Hugging Face model access."},
             {Reply::json(404, "{}"), "This model is currently unavailable on Featherless. Refresh the model catalog."},
             {Reply::json(202, "{}"), "Could not check this Featherless model. Try again."},
             {Reply::json(200, R"({"id": "org/m", "tasks": ["translation"]})"),
              "The Featherless soul model must support text generation."},
             {Reply::json(200, R"({"id": "org/other"})"),
              "This Featherless model is no longer available. Refresh the model catalog."},
         }) {
        SCOPED_TRACE(c.sentence);
        service.route("GET", "/v1/models/org/m", c.entry);
        EXPECT_EQ(enable("org/m"), c.sentence);
    }
    // None of the refusals above may leave a saved route behind.
    EXPECT_FALSE(std::filesystem::exists(home / "data/app.brivet.desktop/featherless-models.json"));

    // Enabling checks the plan as well. The entry route still returns "org/other" from the last
    // row, so getting the rejected-key sentence instead shows that the plan's verdict comes first.
    service.route("GET", "/v1/plan", Reply::json(401, "{}"));
    EXPECT_EQ(enable("org/m"), "Featherless rejected the saved key. Reconnect Featherless in Settings.");
}

}  // namespace
}  // namespace brivet::featherless
