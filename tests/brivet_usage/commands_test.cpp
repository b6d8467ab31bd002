// The four usage commands as the interface calls them.

#include "brivet_usage/commands.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/json.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_usage {
namespace {

constexpr std::uint64_t start = 1'767'225'600;

Json scope_json() {
    return Json{{"workspaceId", "workspace-1"}, {"userId", "user-1"}, {"apiOrigin", "https://o.test"}};
}

Json permit_json(const std::string& request_id) {
    return Json{{"scope", scope_json()}, {"brivetId", "brivet-ada"}, {"requestId", request_id}};
}

Json request_json(const std::string& request_id) {
    return Json{{"requestId", request_id}, {"action", "model"},    {"target", "openai/gpt-5"},    {"inputTokens", 500},
                {"eventType", nullptr},    {"channelId", nullptr}, {"conversationKind", nullptr}, {"event", nullptr}};
}

class UsageCommands : public ::testing::Test {
protected:
    UsageCommands() {
        Admission admission;
        admission.clock = [] { return Result<std::uint64_t>(start); };
        admission.committed_policy = [this](const ChatScope&, std::string_view) -> Result<UsagePolicy> {
            if (committed_fails) throw std::runtime_error("the version store failed");
            return UsagePolicy{.max_tokens_per_request = 2500};
        };
        register_commands(table, admission);
    }

    Result<Json> call(const std::string& name, Json arguments) {
        const CommandSpec* spec = table.find(name);
        if (!spec) return fail("no such command");
        auto command = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        CommandContext context{app, state};
        return run_command(*spec, command, context);
    }

    std::string answer(const std::string& name, Json arguments) {
        auto result = call(name, std::move(arguments));
        return result ? result->dump() : result.error().sentence;
    }

    testing::TempHome home;
    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
    bool committed_fails = false;
};

TEST_F(UsageCommands, ReserveSettleAndSummaryAnswerCompactly) {
    EXPECT_EQ(answer("brivet_usage_summary", {{"scope", scope_json()}, {"brivetId", "brivet-ada"}}),
              R"({"tokens":0,"tokensHour":0,"events":0,"eventsHour":0,"cliRunsHour":0})");
    EXPECT_EQ(
        answer("brivet_usage_reserve", {{"scope", scope_json()},
                                        {"brivetId", "brivet-ada"},
                                        {"policy", Json::object()},
                                        {"request", request_json("r-1")}}),
        R"({"maxOutputTokens":2000,"summary":{"tokens":2500,"tokensHour":2500,"events":0,"eventsHour":0,"cliRunsHour":0}})");
    EXPECT_EQ(answer("brivet_usage_settle", {{"permit", permit_json("r-1")}, {"tokens", 120}}), "null");
    EXPECT_EQ(answer("brivet_usage_settle", {{"permit", permit_json("r-1")}}),
              "Usage reservation was already settled.");
    EXPECT_EQ(answer("brivet_usage_summary", {{"scope", scope_json()}, {"brivetId", "brivet-ada"}}),
              R"({"tokens":120,"tokensHour":120,"events":0,"eventsHour":0,"cliRunsHour":0})");

    EXPECT_EQ(answer("brivet_usage_reserve", {{"scope", scope_json()},
                                              {"brivetId", "brivet-ada"},
                                              {"policy", Json::object()},
                                              {"request", request_json("r-2")}})
                  .substr(0, 23),
              R"({"maxOutputTokens":2000)");
    EXPECT_EQ(answer("brivet_usage_settle", {{"permit", permit_json("r-2")}, {"tokens", nullptr}}), "null");
}

TEST_F(UsageCommands, ValidateAnswersNullOrTheFirstFault) {
    EXPECT_EQ(answer("brivet_usage_validate", {{"policy", {{"maxTokens", 1000000000000ULL}, {"rule", ""}}}}), "null");
    EXPECT_EQ(answer("brivet_usage_validate", {{"policy", {{"maxTokens", 1000000000001ULL}}}}),
              "Usage limits must be integers from 0 to 1,000,000,000,000.");
    EXPECT_EQ(answer("brivet_usage_validate",
                     {{"policy", {{"script", {{"executable", "node"}, {"source", "x"}}}, {"rule", "true"}}}}),
              "Choose a usage script or a legacy rule, not both.");
}

TEST_F(UsageCommands, UnreadableRecordsAreArgumentFaults) {
    struct Case {
        std::string command;
        Json arguments;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"brivet_usage_validate",
         {{"policy", {{"maxTokens", 1.5}}}},
         "invalid args `policy` for command `brivet_usage_validate`: "},
        {"brivet_usage_validate",
         {{"policy", {{"extra", 1}}}},
         "invalid args `policy` for command `brivet_usage_validate`: "},
        {"brivet_usage_validate", Json::object(), "invalid args `policy` for command `brivet_usage_validate`: "},
        {"brivet_usage_reserve",
         {{"scope", {{"workspaceId", "w"}}},
          {"brivetId", "b"},
          {"policy", Json::object()},
          {"request", request_json("r")}},
         "invalid args `scope` for command `brivet_usage_reserve`: "},
        {"brivet_usage_reserve",
         {{"scope", scope_json()}, {"brivetId", "b"}, {"policy", Json::object()}, {"request", {{"requestId", "r"}}}},
         "invalid args `request` for command `brivet_usage_reserve`: "},
        {"brivet_usage_settle",
         {{"permit", permit_json("r")}, {"tokens", -1}},
         "invalid args `tokens` for command `brivet_usage_settle`: "},
        {"brivet_usage_settle",
         {{"permit", permit_json("r")}, {"tokens", 1e3}},
         "invalid args `tokens` for command `brivet_usage_settle`: "},
        {"brivet_usage_settle",
         {{"permit", {{"scope", scope_json()}, {"brivetId", "b"}, {"requestId", "r"}, {"x", 1}}}},
         "invalid args `permit` for command `brivet_usage_settle`: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        std::string sentence = answer(c.command, c.arguments);
        EXPECT_TRUE(sentence.starts_with(c.prefix)) << sentence;
    }
}

TEST_F(UsageCommands, WorkThatCannotCompleteGivesTheFixedSentenceAndLeavesTheLedgerUnavailable) {
    committed_fails = true;
    EXPECT_EQ(answer("brivet_usage_reserve", {{"scope", scope_json()},
                                              {"brivetId", "brivet-ada"},
                                              {"policy", Json::object()},
                                              {"request", request_json("r-1")}}),
              "Usage admission failed.");
    committed_fails = false;
    EXPECT_EQ(answer("brivet_usage_summary", {{"scope", scope_json()}, {"brivetId", "brivet-ada"}}),
              "Usage state is unavailable.");
    EXPECT_EQ(answer("brivet_usage_settle", {{"permit", permit_json("r-1")}}), "Usage state is unavailable.");
    // Other Brivets go on.
    EXPECT_EQ(answer("brivet_usage_summary", {{"scope", scope_json()}, {"brivetId", "brivet-bea"}}),
              R"({"tokens":0,"tokensHour":0,"events":0,"eventsHour":0,"cliRunsHour":0})");
}

}  // namespace
}  // namespace brivet::brivet_usage
