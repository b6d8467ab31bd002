#include "local_models/commands.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "support/fake_admission.hpp"
#include "support/fake_host.hpp"
#include "support/model_service_fakes.hpp"
#include "support/temp_dir.hpp"

namespace brivet::local_models {
namespace {

using namespace std::chrono_literals;
using testing::LocalCompletion;

Json conversation() {
    return Json::array({Json{{"role", "system"}, {"content", "Be brief."}},
                        Json{{"role", "user"}, {"content", "Hi"}, {"name", "ignored"}}});
}

class LocalModelReply : public ::testing::Test {
protected:
    LocalModelReply() { install(); }

    void install(Services services = {}) {
        table = std::make_unique<CommandTable>();
        register_commands(*table, admission.reader(), services);
    }

    Json arguments(std::string endpoint, Json messages = conversation(), std::uint64_t allowance = 256) {
        return Json{{"endpoint", std::move(endpoint)}, {"model", "llama3.2"},
                    {"messages", std::move(messages)}, {"soulId", "local:6f1c2b0e-7a55-4c1f-9f0e-2d7c1b9b8a10"},
                    {"maxOutputTokens", allowance},    {"usage", testing::usage_permit("reply-7")}};
    }

    Result<Json> call(Json arguments) {
        auto command =
            testing::make_call("local_model_reply", std::move(arguments), std::make_shared<testing::Answers>());
        CommandContext context{app, state};
        return run_command(*table->find("local_model_reply"), command, context);
    }

    std::string sentence(Json arguments) {
        auto result = call(std::move(arguments));
        return result ? "(succeeded: " + result->dump() + ")" : result.error().sentence;
    }

    testing::LocalModelFake server;
    testing::FakeAdmission admission;
    std::unique_ptr<CommandTable> table;
    testing::RecordingApp app;
    ModuleState state;
};

TEST_F(LocalModelReply, OneCompletionIsRequestedAndItsTextReturnedAsIs) {
    server.answer(LocalCompletion{.content = " hi \n", .total_tokens = 42});
    EXPECT_EQ(call(arguments(server.endpoint() + "/")), Json({{"text", " hi \n"}, {"tokens", 42}}));

    auto requests = server.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path(), "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    const std::string messages = R"([{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}])";
    EXPECT_EQ(requests[0].body,
              R"({"model":"llama3.2","messages":)" + messages + R"(,"stream":false,"max_tokens":256})");

    auto claims = admission.claims();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].request_id, "reply-7");
    EXPECT_EQ(claims[0].target, "local:6f1c2b0e-7a55-4c1f-9f0e-2d7c1b9b8a10");
    EXPECT_FALSE(claims[0].cli);
    EXPECT_EQ(claims[0].input_tokens, messages.size());
    EXPECT_EQ(claims[0].max_output_tokens, 256u);
}

TEST_F(LocalModelReply, TokensAreReportedOnlyAsANonNegativeInteger) {
    for (const auto& [usage, tokens] : std::vector<std::pair<std::string, Json>>{
             {R"({"total_tokens": 0})", 0},
             {R"({"total_tokens": -3})", nullptr},
             {R"({"total_tokens": 12.0})", nullptr},
             {R"({"prompt_tokens": 3})", nullptr},
             {R"("many")", nullptr},
         }) {
        SCOPED_TRACE(usage);
        server.answer(LocalCompletion{.raw_body = R"({"choices":[{"finish_reason":"stop","message":{"content":"ok"}}],)"
                                                  R"("usage":)" +
                                                  usage + "}"});
        EXPECT_EQ(call(arguments(server.endpoint())), Json({{"text", "ok"}, {"tokens", tokens}}));
    }
}

TEST_F(LocalModelReply, TheIpv6LoopbackAndLocalhostAreReachable) {
    std::unique_ptr<testing::LocalModelFake> v6;
    try {
        v6 = std::make_unique<testing::LocalModelFake>(testing::HttpStandIn::Loopback::V6);
    } catch (const std::exception&) {
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    EXPECT_EQ(call(arguments("http://[::1]:" + std::to_string(v6->server.port()) + "/v1")).value()["text"],
              "Hello from the local model.");
    EXPECT_EQ(call(arguments("http://localhost:" + std::to_string(server.server.port()) + "/v1")).value()["text"],
              "Hello from the local model.");
}

TEST_F(LocalModelReply, AConfiguredProxyIsNeverUsed) {
    testing::ScopedEnv env;
    env.set("http_proxy", "http://127.0.0.1:1").set("HTTPS_PROXY", "http://127.0.0.1:1").set("no_proxy", "");
    EXPECT_TRUE(call(arguments(server.endpoint())));
}

TEST_F(LocalModelReply, BadRequestsAreRefusedBeforeAuthorization) {
    Json many = Json::array();
    for (int i = 0; i < 201; ++i) many.push_back(Json{{"role", "user"}, {"content", "x"}});
    Json blank_model = arguments(server.endpoint());
    blank_model["model"] = " \t\u3000";
    Json long_model = arguments(server.endpoint());
    long_model["model"] = std::string(201, 'm');
    struct Case {
        std::string name;
        Json arguments;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {"host prefix", arguments("http://localhost.evil:11434/v1"),
              "Local models require a localhost server URL without credentials."},
             {"credentials", arguments("http://me@127.0.0.1:11434/v1"),
              "Local models require a localhost server URL without credentials."},
             {"query", arguments("http://127.0.0.1:11434/v1?x=1"),
              "Local models require a localhost server URL without credentials."},
             {"scheme", arguments("ftp://127.0.0.1/v1"),
              "Local models require a localhost server URL without credentials."},
             {"not a URL", arguments("127 0 0 1"), "Invalid local model URL."},
             {"messages object", arguments(server.endpoint(), Json::object()), "Messages must be an array."},
             {"no messages", arguments(server.endpoint(), Json::array()), "Invalid local model request."},
             {"201 messages", arguments(server.endpoint(), many), "Invalid local model request."},
             {"tool role", arguments(server.endpoint(), Json::array({Json{{"role", "tool"}, {"content", "x"}}})),
              "Invalid local model request."},
             {"content parts",
              arguments(server.endpoint(),
                        Json::array({Json{{"role", "user"}, {"content", Json::array({{{"type", "text"}}})}}})),
              "Invalid local model request."},
             {"no content", arguments(server.endpoint(), Json::array({Json{{"role", "user"}}})),
              "Invalid local model request."},
             {"too large",
              arguments(server.endpoint(),
                        Json::array({Json{{"role", "user"}, {"content", std::string(900'000, 'a')}}})),
              "Invalid local model request."},
             {"blank model", blank_model, "Invalid local model request."},
             {"long model", long_model, "Invalid local model request."},
             {"no allowance", arguments(server.endpoint(), conversation(), 0), "Invalid local output token allowance."},
             {"allowance 4097", arguments(server.endpoint(), conversation(), 4097),
              "Invalid local output token allowance."},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentence(c.arguments), c.sentence);
    }
    EXPECT_TRUE(admission.claims().empty());
    EXPECT_TRUE(server.server.requests().empty());
}

TEST_F(LocalModelReply, AdmissionDecidesBeforeAnythingIsSent) {
    admission.refuse_with("Missing usage reservation.");
    EXPECT_EQ(sentence(arguments(server.endpoint())), "Missing usage reservation.");
    EXPECT_TRUE(server.server.requests().empty());

    Json no_permit = arguments(server.endpoint());
    no_permit.erase("usage");
    EXPECT_EQ(
        sentence(no_permit),
        "invalid args `usage` for command `local_model_reply`: command local_model_reply missing required key usage");
    Json negative = arguments(server.endpoint());
    negative["maxOutputTokens"] = -1;
    EXPECT_TRUE(sentence(negative).starts_with("invalid args `maxOutputTokens`"));
}

TEST_F(LocalModelReply, TheServersAnswerDecidesTheSentence) {
    install(Services{.time_limit = 2s});
    testing::Reply nine_mib = testing::Reply::json(200, std::string(9 * 1024 * 1024, ' '));
    testing::Reply cut = testing::Reply::json(200, testing::local_completion_body({}));
    cut.declared_length = cut.pieces[0].bytes.size() + 100;
    testing::Reply redirect = testing::Reply::json(302, "{}");
    redirect.headers.emplace_back("Location", server.server.origin() + "/elsewhere");
    testing::Reply stalled = testing::Reply::json(200, "{}");
    stalled.stall_before_head = 20s;
    struct Case {
        std::string name;
        testing::Reply reply;
        std::string sentence;
    };
    auto completion = [](LocalCompletion c) {
        return testing::Reply::json(c.status, testing::local_completion_body(c));
    };
    for (const auto& c : std::vector<Case>{
             {"length", completion({.content = "cut sho", .finish_reason = "length"}),
              "Local model did not complete its reply. Check its generation limits."},
             {"no choices", testing::Reply::json(200, R"({"choices":[]})"),
              "Local model did not complete its reply. Check its generation limits."},
             {"blank", completion({.content = "  "}), "Local model returned no text."},
             {"null content", completion({.content = std::nullopt}), "Local model returned no text."},
             {"not JSON", testing::Reply::json(200, "<html>"), "Invalid local model response."},
             {"not an object", testing::Reply::json(200, "[]"), "Invalid local model response."},
             {"404", testing::Reply::json(404, R"({"error":"model not found"})"),
              "Local model server returned HTTP 404. Check the model ID and server configuration."},
             {"redirect", redirect,
              "Local model server returned HTTP 302. Check the model ID and server configuration."},
             {"9 MiB", nine_mib, "Local model response is too large."},
             {"cut", cut, "Local model response was interrupted."},
             {"stalled", stalled,
              "Could not reach the local model server. Start Ollama or transformers serve and check "
              "its URL."},
         }) {
        SCOPED_TRACE(c.name);
        server.answer(c.reply);
        EXPECT_EQ(sentence(arguments(server.endpoint())), c.sentence);
    }
    EXPECT_EQ(sentence(arguments("http://127.0.0.1:1/v1")),
              "Could not reach the local model server. Start Ollama or transformers serve and check its URL.");
    EXPECT_TRUE(server.server.requests_to("/elsewhere").empty()) << "the redirect was not followed";
}

}  // namespace
}  // namespace brivet::local_models
