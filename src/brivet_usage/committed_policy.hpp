#pragma once

// A Brivet's usage policy as its committed configuration holds it, under the
// key "usagePolicy". Only decoded here: admission validates it.

#include <string_view>

#include "brivet_usage/records.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::brivet_versions {
class Repositories;
}

namespace brivet::brivet_usage {

// The policy in a committed configuration: the default policy when the key
// is missing; "Saved usage policy is invalid. Requests are blocked." for a
// value that is not a readable policy (null included).
Result<UsagePolicy> usage_policy_of(const Json& configuration);

// The committed policy of a Brivet, read through the version store (which
// takes the repository lock for the read). The store's sentences pass
// through, so a Brivet never saved gets "Brivet configuration has no
// committed history.".
Result<UsagePolicy> current_usage_policy(brivet_versions::Repositories& repositories, const ChatScope& scope,
                                         std::string_view brivet_id);

}  // namespace brivet::brivet_usage
