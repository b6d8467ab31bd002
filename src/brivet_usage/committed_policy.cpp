#include "brivet_usage/committed_policy.hpp"

#include "brivet_versions/brivet_versions.hpp"
#include "common/json.hpp"

namespace brivet::brivet_usage {

Result<UsagePolicy> usage_policy_of(const Json& configuration) {
    if (!configuration.is_object()) return fail("Saved usage policy is invalid. Requests are blocked.");
    auto member = configuration.find("usagePolicy");
    if (member == configuration.end()) return UsagePolicy{};
    auto policy = read_usage_policy(*member);
    if (!policy) return fail("Saved usage policy is invalid. Requests are blocked.");
    return std::move(*policy);
}

Result<UsagePolicy> current_usage_policy(brivet_versions::Repositories& repositories, const ChatScope& scope,
                                         std::string_view brivet_id) {
    auto configuration = TRY(brivet_versions::current_brivet(repositories, scope, brivet_id));
    return usage_policy_of(configuration);
}

}  // namespace brivet::brivet_usage
