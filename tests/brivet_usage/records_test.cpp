// Usage policies, requests and permits: strict reading and policy validation.

#include "brivet_usage/records.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::brivet_usage {
namespace {

constexpr const char* limits_sentence = "Usage limits must be integers from 0 to 1,000,000,000,000.";

Json script_json() { return Json{{"executable", "node"}, {"source", "console.log('{\"allow\":true}')"}}; }

std::string validation(const Json& policy) {
    auto read = read_usage_policy(policy);
    if (!read) return "unreadable: " + read.error();
    auto valid = read->validate();
    return valid ? "valid" : valid.error().sentence;
}

TEST(UsagePolicyRecord, ValidationStopsAtTheFirstFailureInItsOrder) {
    const std::string blank_rule = "  \n\t \n";
    const std::string long_valid_rule = "#{ allow: true }" + std::string(16000 - 16, ' ');
    struct Case {
        std::string name;
        Json policy;
        std::string expected;  // exact, or a prefix when it ends with "..."
    };
    const std::vector<Case> cases = {
        {"default", Json::object(), "valid"},
        {"limit at the maximum", {{"maxTokens", 1000000000000ULL}, {"maxCliRunsPerHour", 0}}, "valid"},
        {"limit past the maximum", {{"maxEventsPerHour", 1000000000001ULL}}, limits_sentence},
        {"limit checked before the script",
         {{"maxTokensPerRequest", 1000000000001ULL}, {"script", {{"executable", " "}, {"source", "x"}}}},
         limits_sentence},
        {"script with a blank rule", {{"script", script_json()}, {"rule", blank_rule}}, "valid"},
        {"script with a rule",
         {{"script", script_json()}, {"rule", "true"}},
         "Choose a usage script or a legacy rule, not both."},
        {"invalid script before not both",
         {{"script", {{"executable", "node"}, {"source", " "}}}, {"rule", "true"}},
         "Invalid usage script. Choose an executable, up to 64 KiB of source, and a timeout from 100 to 30,000 "
         "ms."},
        {"rule of 16,000 bytes", {{"rule", long_valid_rule}}, "valid"},
        {"rule of 16,001 bytes", {{"rule", long_valid_rule + " "}}, "Usage rule is too long."},
        {"blank 16,001-byte rule beside a script",
         {{"script", script_json()}, {"rule", std::string(16001, ' ')}},
         "Usage rule is too long."},
        {"rule length counts bytes",
         {{"rule", std::string(5334, ' ') + "\u00e9\u00e9\u00e9\u00e9\u00e9" + std::string(10657, ' ')}},
         "Usage rule is too long."},
        {"rule that does not compile", {{"rule", "#{ allow: "}}, "Invalid usage rule: Syntax error..."},
        {"empty rule", {{"rule", ""}}, "valid"},
        {"blank rule", {{"rule", blank_rule}}, "valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string actual = validation(c.policy);
        if (c.expected.ends_with("...")) {
            EXPECT_TRUE(actual.starts_with(c.expected.substr(0, c.expected.size() - 3))) << actual;
        } else {
            EXPECT_EQ(actual, c.expected);
        }
    }
}

TEST(UsagePolicyRecord, ReadingRefusesUnknownAndMistypedKeysAndKnowsWhichNullsMeanAbsent) {
    auto policy = read_usage_policy(Json::parse(
        R"({"maxEvents":1,"maxEventsPerHour":null,"maxTokens":3,"maxTokensPerHour":4,"maxTokensPerRequest":5,
            "maxCliRunsPerHour":0,"rule":" r ","script":null})"));
    ASSERT_TRUE(policy) << policy.error();
    EXPECT_EQ(*policy, (UsagePolicy{1, std::nullopt, 3, 4, 5, 0, " r ", std::nullopt}));
    EXPECT_EQ(read_usage_policy(Json::parse(R"({"script":{"executable":"node","source":"s"}})"))->script,
              (usage_scripts::UsageScript{"node", {}, "s", 2000}));

    for (const char* refused : {R"({"maxTokens":1.0})", R"({"maxTokens":-1})", R"({"maxTokens":1e3})",
                                R"({"maxTokens":"5"})", R"({"rule":null})", R"({"rule":5})", R"({"limit":5})",
                                R"({"script":{"executable":"node","source":"s","shell":true}})", R"({"script":"node"})",
                                R"({"maxTokens":18446744073709551616})", "[]", "null"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read_usage_policy(Json::parse(refused)));
    }
}

TEST(UsageRequestRecord, OptionalKeysMayBeNullAndTheEventIsAnyValue) {
    auto without =
        read_usage_request(Json::parse(R"({"requestId":"r","action":"model","target":"t","inputTokens":0})"));
    auto with_nulls = read_usage_request(Json::parse(
        R"({"requestId":"r","action":"model","target":"t","inputTokens":0,"eventType":null,"channelId":null,
            "conversationKind":null,"event":null})"));
    ASSERT_TRUE(without && with_nulls);
    for (const auto* request : {&*without, &*with_nulls}) {
        EXPECT_EQ(request->event_type, std::nullopt);
        EXPECT_EQ(request->channel_id, std::nullopt);
        EXPECT_EQ(request->conversation_kind, std::nullopt);
        EXPECT_EQ(request->event, nullptr);
    }

    auto full = read_usage_request(Json::parse(
        R"({"requestId":"r","action":"anything","target":"t","inputTokens":7,"eventType":"","channelId":"c",
            "conversationKind":"dm","event":[1,"two"]})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->action, "anything");  // checked at admission, not here
    EXPECT_EQ(full->event_type, "");
    EXPECT_EQ(*full->event, Json::parse(R"([1,"two"])"));

    for (const char* refused :
         {R"({"action":"model","target":"t","inputTokens":0})", R"({"requestId":"r","action":"model","target":"t"})",
          R"({"requestId":"r","action":"model","target":"t","inputTokens":-1})",
          R"({"requestId":"r","action":"model","target":"t","inputTokens":0,"eventType":1})",
          R"({"requestId":"r","action":"model","target":"t","inputTokens":0,"brivetId":"b"})"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read_usage_request(Json::parse(refused)));
    }
}

TEST(UsagePermitRecord, ExactlyTheThreeKeysWithAFullScope) {
    const char* scope = R"({"workspaceId":"w","userId":"u","apiOrigin":"o"})";
    auto permit =
        read_usage_permit(Json::parse(std::string(R"({"scope":)") + scope + R"(,"brivetId":"b","requestId":""})"));
    ASSERT_TRUE(permit);
    EXPECT_EQ(*permit, (UsagePermit{{"w", "u", "o"}, "b", ""}));

    for (
        std::string refused :
        {std::string(R"({"scope":)") + scope + R"(,"brivetId":"b","requestId":"r","extra":1})",
         std::string(R"({"scope":)") + scope + R"(,"brivetId":"b"})",
         std::string(R"({"scope":{"workspaceId":"w","userId":"u"},"brivetId":"b","requestId":"r"})"),
         std::string(
             R"({"scope":{"workspaceId":"w","userId":"u","apiOrigin":"o","kind":"x"},"brivetId":"b","requestId":"r"})"),
         std::string(R"({"scope":)") + scope + R"(,"brivetId":5,"requestId":"r"})"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read_usage_permit(Json::parse(refused)));
    }
}

TEST(UsageSummaryRecord, WrittenWithItsKeysInOrder) {
    Reservation reservation{4096, UsageSummary{1, 2, 3, 4, 5}};
    EXPECT_EQ(
        to_json(reservation).dump(),
        R"({"maxOutputTokens":4096,"summary":{"tokens":1,"tokensHour":2,"events":3,"eventsHour":4,"cliRunsHour":5}})");
}

}  // namespace
}  // namespace brivet::brivet_usage
