#pragma once

// Admission: the gate every model reply and every coding-agent run of a
// Brivet passes. Reserve before the work (numeric limits, then the usage
// script or the legacy rule), authorize right before it starts (the
// executor proves it holds an unused matching reservation), settle after it.

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "brivet_usage/ledger.hpp"
#include "brivet_usage/records.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::brivet_versions {
class Repositories;
}

namespace brivet::brivet_usage {

// Output tokens a model request is granted before any budget or gate lowers it.
inline constexpr std::uint64_t default_output_allowance = 4096;

// What a rule or a script reads about the request: version, event (the
// request's own or a request event made up for it), action, target,
// brivetId, inputTokens, maxOutputTokens (the allowance after the numeric
// limits), eventType, channelId and conversationKind ("" when absent), now
// and usage (the summary before this request).
Json admission_context(const UsageRequest& request, std::string_view brivet_id, std::uint64_t max_output_tokens,
                       std::uint64_t now, const UsageSummary& usage);

// Admits the request into the ledger in memory under the committed policy,
// or gives the one sentence that refuses it. On a refusal nothing is to be
// written (the ledger may have been pruned in memory).
Result<Reservation> reserve(Ledger& ledger, const UsagePolicy& policy, const UsageRequest& request, std::uint64_t now,
                            std::string_view brivet_id);

// The operations behind the usage commands, each holding the ledger's lock
// for its whole read-modify-write. The clock is the system's unless a test
// gives its own; the committed policies come from the version store
// (admission_over) or a test's own source.
struct Admission {
    std::function<Result<std::uint64_t>()> clock = now_seconds;
    std::function<Result<UsagePolicy>(const ChatScope&, std::string_view)> committed_policy;

    // `sent` is the interface's copy of the policy: it is only validated;
    // the committed policy decides.
    Result<Reservation> reserve(const ChatScope& scope, std::string_view brivet_id, const UsagePolicy& sent,
                                const UsageRequest& request) const;
    Result<void> settle(const UsagePermit& permit, std::optional<std::uint64_t> tokens) const;
    // Reads only: nothing is written or pruned.
    Result<UsageSummary> summary(const ChatScope& scope, std::string_view brivet_id) const;

    static Result<std::uint64_t> now_seconds();
};

// Admission under the policies committed in `repositories`, which must
// outlive it.
Admission admission_over(brivet_versions::Repositories& repositories);

// Marks the permit's reservation started when it matches what the executor
// is about to run: its own request id, target and kind, and for a model
// request an input within the reserved estimate and exactly the granted
// output allowance. "Missing usage reservation.", "Invalid or already used
// usage authorization.", or a store sentence.
Result<void> authorize(const UsagePermit& permit, std::string_view request_id, std::string_view target, bool cli,
                       std::uint64_t input_tokens, std::uint64_t max_output_tokens);

// The same on a thread of its own; "Usage authorization failed." when that
// work cannot complete.
std::future<Result<void>> authorize_async(UsagePermit permit, std::string request_id, std::string target, bool cli,
                                          std::uint64_t input_tokens, std::uint64_t max_output_tokens);

}  // namespace brivet::brivet_usage
