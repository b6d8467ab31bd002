#pragma once

// The records of usage admission: a Brivet's usage policy, the request the
// interface asks to admit, the permit that names an admitted request, and
// the counters shown to the user. Readers are strict: unknown, duplicate,
// missing and mistyped keys make a record unreadable. No I/O here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chat_history/records.hpp"
#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "usage_scripts/script.hpp"

namespace brivet::brivet_usage {

using chat_history::ChatScope;

// The largest value a limit may have.
inline constexpr std::uint64_t max_limit = 1'000'000'000'000;

struct UsagePolicy {
    // Absent: no limit. 0 refuses every use the limit governs.
    std::optional<std::uint64_t> max_events;
    std::optional<std::uint64_t> max_events_per_hour;
    std::optional<std::uint64_t> max_tokens;
    std::optional<std::uint64_t> max_tokens_per_hour;
    std::optional<std::uint64_t> max_tokens_per_request;
    std::optional<std::uint64_t> max_cli_runs_per_hour;
    std::string rule;  // legacy rule text; blank means no rule
    std::optional<usage_scripts::UsageScript> script;

    // Limits, then the script, then "not both", then the rule's length, then
    // that the rule compiles; the first failure's sentence.
    Result<void> validate() const;

    bool operator==(const UsagePolicy&) const = default;
};

// A limit or script may be null (not given); the rule may only be absent.
json::Read<UsagePolicy> read_usage_policy(const Json& value);

// What the interface asks to admit. Lengths and values are checked at
// admission, not while reading.
struct UsageRequest {
    std::string request_id;
    std::string action;  // "model" or "cli"
    std::string target;  // the model id or the CLI tool
    std::uint64_t input_tokens = 0;
    std::optional<std::string> event_type;  // present: the request is a counted event
    std::optional<std::string> channel_id;
    std::optional<std::string> conversation_kind;
    std::shared_ptr<const Json> event;  // the chat event behind the request; null when not given
};

json::Read<UsageRequest> read_usage_request(const Json& value);

// Names one reservation: the ledger of (scope, Brivet) and the entry in it.
struct UsagePermit {
    ChatScope scope;
    std::string brivet_id;
    std::string request_id;

    bool operator==(const UsagePermit&) const = default;
};

// {scope, brivetId, requestId}, exactly these keys.
json::Read<UsagePermit> read_usage_permit(const Json& value);

struct UsageSummary {
    std::uint64_t tokens = 0;         // charged over the ledger's lifetime
    std::uint64_t tokens_hour = 0;    // charged by the entries of the last 60 minutes
    std::uint64_t events = 0;         // counted events over the lifetime
    std::uint64_t events_hour = 0;    // counted events of the last 60 minutes
    std::uint64_t cli_runs_hour = 0;  // CLI runs of the last 60 minutes

    bool operator==(const UsageSummary&) const = default;
};

struct Reservation {
    std::uint64_t max_output_tokens = 0;  // 0 for CLI runs
    UsageSummary summary;                 // after this reservation

    bool operator==(const Reservation&) const = default;
};

Json to_json(const UsageSummary& summary);
Json to_json(const Reservation& reservation);

}  // namespace brivet::brivet_usage
