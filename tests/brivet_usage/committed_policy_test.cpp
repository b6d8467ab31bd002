// The committed usage policy of a Brivet, read through the version store.

#include "brivet_usage/committed_policy.hpp"

#include <gtest/gtest.h>

#include "brivet_versions/store_fixture.hpp"
#include "common/json.hpp"

namespace brivet::brivet_usage {
namespace {

constexpr const char* invalid = "Saved usage policy is invalid. Requests are blocked.";

std::string decoded(const Json& configuration) {
    auto policy = usage_policy_of(configuration);
    if (!policy) return policy.error().sentence;
    return *policy == UsagePolicy{} ? "default" : "policy";
}

TEST(CommittedUsagePolicy, TheMemberIsDecodedButNotValidated) {
    EXPECT_EQ(decoded(Json{{"id", "ada"}}), "default");
    EXPECT_EQ(decoded(Json{{"id", "ada"}, {"usagePolicy", Json::object()}}), "default");
    for (const Json& refused :
         {Json(nullptr), Json(true), Json(5), Json("limits"), Json::array(), Json{{"maxTokens", -1}},
          Json{{"maxTokens", 1.5}}, Json{{"rule", nullptr}}, Json{{"budget", 5}}}) {
        SCOPED_TRACE(refused.dump());
        EXPECT_EQ(decoded(Json{{"id", "ada"}, {"usagePolicy", refused}}), invalid);
    }
    // Limits past the maximum and an over-long rule are admission's to refuse.
    auto stored = usage_policy_of(
        Json{{"usagePolicy", {{"maxTokens", 5'000'000'000'000ULL}, {"rule", std::string(20000, ' ')}}}});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->max_tokens, 5'000'000'000'000ULL);
    EXPECT_EQ(stored->rule.size(), 20000u);
}

class CommittedUsagePolicyStore : public brivet_versions::testing::StoreTest {
protected:
    ChatScope chat_scope() const { return ChatScope{scope.workspace_id, scope.user_id, scope.api_origin}; }
};

TEST_F(CommittedUsagePolicyStore, ReadsTheConfigurationCommittedAtHead) {
    EXPECT_EQ(current_usage_policy(repositories, chat_scope(), "ada").error().sentence,
              "Brivet configuration has no committed history.");

    first_save(brivet_versions::testing::brivet("ada"));
    EXPECT_EQ(current_usage_policy(repositories, chat_scope(), "ada").value(), UsagePolicy{});

    first_save(brivet_versions::testing::brivet("bea", {{"usagePolicy", {{"maxEventsPerHour", 3}, {"rule", "true"}}}}));
    EXPECT_EQ(current_usage_policy(repositories, chat_scope(), "bea").value(),
              (UsagePolicy{.max_events_per_hour = 3, .rule = "true"}));

    first_save(brivet_versions::testing::brivet("cy", {{"usagePolicy", nullptr}}));
    EXPECT_EQ(current_usage_policy(repositories, chat_scope(), "cy").error().sentence, invalid);

    ChatScope other = chat_scope();
    other.workspace_id = "workspace-2";
    EXPECT_EQ(current_usage_policy(repositories, other, "ada").error().sentence,
              "Brivet configuration has no committed history.");
}

}  // namespace
}  // namespace brivet::brivet_usage
