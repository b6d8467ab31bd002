#pragma once

// One Brivet's usage ledger in one scope: lifetime counters and the
// reservations of roughly the last hour (unsettled ones up to a day). Pure
// operations on the record and its file text; the file itself is in
// ledger_file.hpp.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_usage/records.hpp"
#include "common/result.hpp"

namespace brivet::brivet_usage {

// Admission refuses a request when this many entries remain after pruning.
inline constexpr std::size_t max_ledger_entries = 100'000;
inline constexpr std::uint64_t hour_seconds = 3600;
inline constexpr std::uint64_t day_seconds = 86400;

// One admitted request.
struct Entry {
    std::string request_id;    // unique among the kept entries
    std::uint64_t at = 0;      // admission time, Unix seconds
    std::uint64_t tokens = 0;  // the reservation, replaced by the measurement at settlement
    bool event = false;        // counts toward the event limits
    bool cli = false;
    std::uint64_t input_tokens = 0;
    std::uint64_t max_output_tokens = 0;
    std::string target;
    bool started = false;  // an executor has authorized it
    bool settled = false;

    bool operator==(const Entry&) const = default;
};

struct Ledger {
    std::uint64_t tokens = 0;    // lifetime; pruning never lowers it
    std::uint64_t events = 0;    // lifetime
    std::vector<Entry> entries;  // oldest first

    // Lifetime counters, and the kept entries admitted less than an hour before `now`.
    UsageSummary summary(std::uint64_t now) const;

    // Drops settled entries an hour old and every entry a day old; the
    // lifetime counters stay.
    void prune(std::uint64_t now);

    // Closes the reservation with the measured tokens, or keeps its charge
    // when none is given. "Unknown usage reservation.", "Usage reservation
    // was already settled.", "Invalid token measurement.", "Usage counter
    // overflow."; nothing changes on a refusal.
    Result<void> settle(std::string_view request_id, std::optional<std::uint64_t> tokens);

    // The first kept entry with this request id, if any.
    Entry* find(std::string_view request_id);

    bool operator==(const Ledger&) const = default;
};

// Refuses with `message` when the limit is set and `current` has reached it.
Result<void> check_limit(std::optional<std::uint64_t> limit, std::uint64_t current, std::string_view message);

// The file's text read strictly: every key present exactly once, no other
// key, the exact types. Nothing for a damaged ledger.
std::optional<Ledger> parse_ledger(std::string_view text);

// Compact JSON, keys in their fixed order. Nothing when a string is not UTF-8.
std::optional<std::string> encode_ledger(const Ledger& ledger);

enum class Encoding { Done, NotUtf8, SinkFailed };

// The same text handed to `sink` in pieces of about `piece_bytes`, so a large
// ledger is never held twice in memory; stops at the first failure.
Encoding encode_ledger(const Ledger& ledger, std::size_t piece_bytes,
                       const std::function<bool(std::string_view)>& sink);

// Sums that stop at the largest 64-bit value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace brivet::brivet_usage
