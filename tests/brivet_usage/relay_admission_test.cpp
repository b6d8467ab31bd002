// Executors behind admission: the chat relay and local model replies send
// nothing until admission authorizes the permit they were given, and a
// reservation authorizes one request only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "brivet_usage/commands.hpp"
#include "brivet_usage/executor_permits.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "local_models/commands.hpp"
#include "openrouter_chat/chat_runs.hpp"
#include "openrouter_chat/commands.hpp"
#include "support/fake_host.hpp"
#include "support/model_service_fakes.hpp"
#include "support/recording_channel.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_usage {
namespace {

using namespace std::chrono_literals;

constexpr const char* model = "openai/gpt-5";
constexpr std::uint64_t output_allowance = 512;

Json scope_json() {
    return Json{{"workspaceId", "workspace-1"}, {"userId", "user-1"}, {"apiOrigin", "https://api.example.test"}};
}

Json permit_json(const std::string& request_id) {
    return Json{{"scope", scope_json()}, {"brivetId", "brivet-ada"}, {"requestId", request_id}};
}

Json messages() { return Json::array({Json{{"role", "user"}, {"content", "Hello there"}}}); }

// The input the executors measure: the byte length of the messages as compact JSON.
std::uint64_t measured_input() { return json::write(messages()).size(); }

class ChatRelayAdmission : public ::testing::Test {
protected:
    ChatRelayAdmission() {
        home.env.unset("OPENROUTER_API_KEY").unset("FEATHERLESS_API_KEY");
        keychain->put(keychain::Item{"app.brivet.desktop.openrouter", "api-key"}, "sk-or-test");
        std::filesystem::create_directories(home / "data/app.brivet.desktop");
        std::ofstream(home / "data/app.brivet.desktop/openrouter-models.json")
            << Json{{model, {{"provider", "OpenAI"}, {"openrouterId", model}}}}.dump();

        openrouter_chat::Services services;
        services.session = std::make_shared<credential_session::CredentialSession>(keychain);
        services.origins.openrouter_api = service.origin();
        services.deadline = 20s;
        state.manage<OpenRouterChatRuns>();
        openrouter_chat::register_relay(table, executor_permits(), services);
        local_models::register_commands(table, executor_permits());

        // A committed policy whose per-request budget leaves exactly the relay's output allowance.
        Admission admission;
        admission.committed_policy = [](const ChatScope&, std::string_view) -> Result<UsagePolicy> {
            return UsagePolicy{.max_tokens_per_request = measured_input() + output_allowance};
        };
        register_commands(table, admission);
    }

    Result<Json> call(const std::string& name, Json arguments) {
        auto command = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        command.channels = std::make_shared<testing::SingleChannelPage>(channel);
        CommandContext context{app, state};
        return run_command(*table.find(name), command, context);
    }

    std::string sentence(const Result<Json>& result) {
        return result ? "(succeeded: " + result->dump() + ")" : result.error().sentence;
    }

    Result<Json> reserve(const std::string& request_id, const std::string& target) {
        return call("brivet_usage_reserve", {{"scope", scope_json()},
                                             {"brivetId", "brivet-ada"},
                                             {"policy", Json::object()},
                                             {"request",
                                              {{"requestId", request_id},
                                               {"action", "model"},
                                               {"target", target},
                                               {"inputTokens", measured_input()}}}});
    }

    Result<Json> start_chat(const std::string& request_id) {
        return call(
            "openrouter_chat_start",
            {{"requestId", request_id},
             {"model", model},
             {"body", {{"model", model}, {"stream", true}, {"max_tokens", output_allowance}, {"messages", messages()}}},
             {"onEvent", {{"__brivetChannel", "c1"}}},
             {"usage", permit_json(request_id)}});
    }

    testing::TempHome home;
    testing::ChatServiceFake service;
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
    std::shared_ptr<testing::RecordingChannel> channel = std::make_shared<testing::RecordingChannel>();
};

TEST_F(ChatRelayAdmission, TheRelaySendsOnlyAReservedRequestAndOnlyOnce) {
    service.answer(testing::StreamScript{.body = testing::CompletionStream{}.events()});

    EXPECT_EQ(sentence(start_chat("req-1")), "Missing usage reservation.");
    EXPECT_TRUE(service.chat_requests().empty());

    auto reservation = reserve("req-1", model);
    ASSERT_TRUE(reservation) << reservation.error().sentence;
    EXPECT_EQ((*reservation)["maxOutputTokens"], output_allowance);

    EXPECT_EQ(start_chat("req-1"), Json(nullptr));
    EXPECT_EQ(channel->grammar(), "HC*D");
    EXPECT_EQ(service.chat_requests().size(), 1u);

    EXPECT_EQ(sentence(start_chat("req-1")), "Invalid or already used usage authorization.");
    EXPECT_EQ(service.chat_requests().size(), 1u);
    EXPECT_EQ(call("brivet_usage_settle", {{"permit", permit_json("req-1")}, {"tokens", 57}}), Json(nullptr));

    // A permit that is not exactly {scope, brivetId, requestId} never reaches admission.
    Json loose = permit_json("req-2");
    loose["extra"] = true;
    auto arguments = Json{{"requestId", "req-2"},
                          {"model", model},
                          {"body", Json::object()},
                          {"onEvent", {{"__brivetChannel", "c1"}}},
                          {"usage", loose}};
    EXPECT_TRUE(sentence(call("openrouter_chat_start", arguments)).starts_with("invalid args `usage`"));
}

TEST_F(ChatRelayAdmission, ALocalReplyIsAuthorizedAgainstItsSoul) {
    testing::LocalModelFake local;
    local.answer(testing::LocalCompletion{});
    const std::string soul = "local:6f1c2b0e-7a55-4c1f-9f0e-2d7c1b9b8a10";
    auto reply = [&] {
        return call("local_model_reply", {{"endpoint", local.endpoint()},
                                          {"model", "llama3.2"},
                                          {"messages", messages()},
                                          {"soulId", soul},
                                          {"maxOutputTokens", output_allowance},
                                          {"usage", permit_json("reply-1")}});
    };
    EXPECT_EQ(sentence(reply()), "Missing usage reservation.");
    ASSERT_TRUE(reserve("reply-1", soul));
    EXPECT_EQ(reply(), Json({{"text", "Hello from the local model."}, {"tokens", 42}}));
    EXPECT_EQ(local.server.requests().size(), 1u);
}

}  // namespace
}  // namespace brivet::brivet_usage
