#include "brivet_usage/admission.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

#include "brivet_usage/committed_policy.hpp"
#include "brivet_usage/ledger_file.hpp"
#include "brivet_usage/legacy_rules.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "usage_scripts/runner.hpp"

namespace brivet::brivet_usage {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_request_id_bytes = 160;
constexpr std::size_t max_text_bytes = 512;
constexpr std::uint64_t max_input_tokens = 2'000'000;
constexpr std::size_t max_event_bytes = 1'048'576;
constexpr std::string_view authorization_failed = "Usage authorization failed.";

bool text_within(const std::optional<std::string>& text) { return !text || text->size() <= max_text_bytes; }

bool event_within(const std::shared_ptr<const Json>& event) {
    if (!event) return true;
    try {
        return json::write(*event).size() <= max_event_bytes;
    } catch (const std::exception&) {
        return false;
    }
}

Result<void> check_request(const UsageRequest& request) {
    bool valid = !request.request_id.empty() && request.request_id.size() <= max_request_id_bytes &&
                 request.target.size() <= max_text_bytes && request.input_tokens <= max_input_tokens &&
                 event_within(request.event) && (request.action == "cli" || request.action == "model") &&
                 text_within(request.event_type) && text_within(request.channel_id) &&
                 text_within(request.conversation_kind);
    if (!valid) return fail("Invalid usage admission request.");
    return {};
}

// The output allowance a model request gets from the token budgets.
Result<std::uint64_t> budgeted_allowance(const UsagePolicy& policy, const UsageSummary& before,
                                         std::uint64_t input_tokens) {
    auto remainder = [](std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; };
    std::uint64_t allowance = default_output_allowance;
    std::optional<std::uint64_t> budgets[] = {
        policy.max_tokens ? std::optional(remainder(*policy.max_tokens, before.tokens)) : std::nullopt,
        policy.max_tokens_per_hour ? std::optional(remainder(*policy.max_tokens_per_hour, before.tokens_hour))
                                   : std::nullopt,
        policy.max_tokens_per_request,
    };
    for (const auto& budget : budgets) {
        if (!budget) continue;
        if (*budget <= input_tokens) return fail("Token budget cannot cover the input allowance and a reply.");
        allowance = std::min(allowance, *budget - input_tokens);
    }
    return allowance;
}

// The script or the rule, when the policy has one: the allowance it leaves,
// or its refusal.
Result<std::uint64_t> apply_gate(const UsagePolicy& policy, const UsageRequest& request, std::string_view brivet_id,
                                 std::uint64_t allowance, std::uint64_t now, const UsageSummary& before) {
    const bool model = request.action == "model";
    if (policy.script) {
        auto decision =
            TRY(usage_scripts::run(*policy.script, admission_context(request, brivet_id, allowance, now, before)));
        if (!decision.allow) return fail(decision.reason.value_or("Denied by local usage script."));
        if (model && decision.max_output_tokens) allowance = std::min(allowance, *decision.max_output_tokens);
        return allowance;
    }
    if (utf8::is_blank(policy.rule)) return allowance;
    auto decision = TRY(evaluate_rule(policy.rule, admission_context(request, brivet_id, allowance, now, before)));
    if (!decision.admitted) return fail(decision.refusal);
    if (model && decision.output_cap) allowance = std::min(allowance, *decision.output_cap);
    return allowance;
}

// Runs the work on the ledger of (scope, Brivet) with that ledger's lock held.
template <class Work>
auto with_ledger(const ChatScope& scope, std::string_view brivet_id, Work&& work) -> decltype(work(fs::path())) {
    auto root = TRY(ledger_file::root());
    auto path = TRY(ledger_file::path(root, scope, brivet_id));
    auto lock = TRY(ledger_file::owner_lock(path));
    auto guard = lock->lock();
    if (!guard) return fail("Usage state is unavailable.");
    return work(path);
}

}  // namespace

Json admission_context(const UsageRequest& request, std::string_view brivet_id, std::uint64_t max_output_tokens,
                       std::uint64_t now, const UsageSummary& usage) {
    Json event;
    if (request.event) {
        event = *request.event;
    } else {
        event = Json{{"brivetId", brivet_id},
                     {"id", request.request_id},
                     {"target", request.target},
                     {"type", request.action == "cli" ? "brivet.cli.requested" : "brivet.model.requested"},
                     {"version", 1}};
    }
    // Keys in byte order; readers of the nested event sort it themselves.
    return Json{{"action", request.action},
                {"brivetId", brivet_id},
                {"channelId", request.channel_id.value_or("")},
                {"conversationKind", request.conversation_kind.value_or("")},
                {"event", std::move(event)},
                {"eventType", request.event_type.value_or("")},
                {"inputTokens", request.input_tokens},
                {"maxOutputTokens", max_output_tokens},
                {"now", now},
                {"target", request.target},
                {"usage",
                 {{"cliRunsHour", usage.cli_runs_hour},
                  {"events", usage.events},
                  {"eventsHour", usage.events_hour},
                  {"tokens", usage.tokens},
                  {"tokensHour", usage.tokens_hour}}},
                {"version", 1}};
}

Result<Reservation> reserve(Ledger& ledger, const UsagePolicy& policy, const UsageRequest& request, std::uint64_t now,
                            std::string_view brivet_id) {
    TRY(policy.validate());
    TRY(check_request(request));
    if (ledger.find(request.request_id)) return fail("Usage request was already admitted.");

    const UsageSummary before = ledger.summary(now);
    const bool counted_event = request.event_type.has_value();
    const bool cli = request.action == "cli";
    if (counted_event) {
        TRY(check_limit(policy.max_events, before.events, "Total event limit reached."));
        TRY(check_limit(policy.max_events_per_hour, before.events_hour, "Hourly event limit reached."));
    }

    std::uint64_t allowance = 0;
    if (cli) {
        if (auto within =
                check_limit(policy.max_cli_runs_per_hour, before.cli_runs_hour, "Hourly CLI run limit reached.");
            !within) {
            return std::unexpected(within.error());
        }
        if (policy.max_tokens || policy.max_tokens_per_hour || policy.max_tokens_per_request) {
            return fail(
                "CLI use is blocked because this Brivet has a token budget and CLI tokens cannot yet be metered.");
        }
    } else {
        auto budgeted = TRY(budgeted_allowance(policy, before, request.input_tokens));
        allowance = budgeted;
    }

    auto gated = TRY(apply_gate(policy, request, brivet_id, allowance, now, before));
    allowance = gated;
    if (!cli && allowance == 0) return fail("Usage rule allows no output tokens.");

    ledger.prune(now);
    if (ledger.entries.size() >= max_ledger_entries) {
        return fail("Local usage ledger is full. Wait for old entries to expire.");
    }
    const std::uint64_t charge = cli ? 0 : allowance + request.input_tokens;
    if (ledger.tokens > std::numeric_limits<std::uint64_t>::max() - charge) return fail("Usage counter overflow.");
    ledger.tokens += charge;
    if (counted_event) ledger.events = saturating_add(ledger.events, 1);
    ledger.entries.push_back(Entry{.request_id = request.request_id,
                                   .at = now,
                                   .tokens = charge,
                                   .event = counted_event,
                                   .cli = cli,
                                   .input_tokens = request.input_tokens,
                                   .max_output_tokens = allowance,
                                   .target = request.target,
                                   .started = false,
                                   .settled = false});
    return Reservation{allowance, ledger.summary(now)};
}

Result<std::uint64_t> Admission::now_seconds() { return now(); }

Admission admission_over(brivet_versions::Repositories& repositories) {
    Admission admission;
    admission.committed_policy = [&repositories](const ChatScope& scope, std::string_view brivet_id) {
        return current_usage_policy(repositories, scope, brivet_id);
    };
    return admission;
}

Result<Reservation> Admission::reserve(const ChatScope& scope, std::string_view brivet_id, const UsagePolicy& sent,
                                       const UsageRequest& request) const {
    TRY(sent.validate());
    return with_ledger(scope, brivet_id, [&](const fs::path& path) -> Result<Reservation> {
        // Only the committed policy admits: the interface's copy was checked above and goes no further.
        auto policy = TRY(committed_policy(scope, brivet_id));
        auto ledger = TRY(ledger_file::read(path));
        auto time = TRY(clock());
        auto reservation = brivet_usage::reserve(ledger, policy, request, time, brivet_id);
        if (!reservation) return reservation;
        TRY(ledger_file::write(path, ledger));
        return reservation;
    });
}

Result<void> Admission::settle(const UsagePermit& permit, std::optional<std::uint64_t> tokens) const {
    return with_ledger(permit.scope, permit.brivet_id, [&](const fs::path& path) -> Result<void> {
        auto ledger = TRY(ledger_file::read(path));
        if (auto settled = ledger.settle(permit.request_id, tokens); !settled) return settled;
        return ledger_file::write(path, ledger);
    });
}

Result<UsageSummary> Admission::summary(const ChatScope& scope, std::string_view brivet_id) const {
    return with_ledger(scope, brivet_id, [&](const fs::path& path) -> Result<UsageSummary> {
        auto ledger = TRY(ledger_file::read(path));
        auto time = TRY(clock());
        return ledger.summary(time);
    });
}

Result<void> authorize(const UsagePermit& permit, std::string_view request_id, std::string_view target, bool cli,
                       std::uint64_t input_tokens, std::uint64_t max_output_tokens) {
    return with_ledger(permit.scope, permit.brivet_id, [&](const fs::path& path) -> Result<void> {
        auto ledger = TRY(ledger_file::read(path));
        Entry* entry = ledger.find(permit.request_id);
        if (!entry) return fail("Missing usage reservation.");
        bool tokens_match =
            cli || (entry->input_tokens >= input_tokens && entry->max_output_tokens == max_output_tokens);
        bool matches = !entry->started && !entry->settled && request_id == permit.request_id &&
                       entry->target == target && entry->cli == cli && tokens_match;
        if (!matches) return fail("Invalid or already used usage authorization.");
        entry->started = true;
        return ledger_file::write(path, ledger);
    });
}

std::future<Result<void>> authorize_async(UsagePermit permit, std::string request_id, std::string target, bool cli,
                                          std::uint64_t input_tokens, std::uint64_t max_output_tokens) {
    auto work = [permit = std::move(permit), request_id = std::move(request_id), target = std::move(target), cli,
                 input_tokens, max_output_tokens]() -> Result<void> {
        try {
            return authorize(permit, request_id, target, cli, input_tokens, max_output_tokens);
        } catch (...) {
            return fail(std::string(authorization_failed));
        }
    };
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        std::promise<Result<void>> failed;
        failed.set_value(fail(std::string(authorization_failed)));
        return failed.get_future();
    }
}

}  // namespace brivet::brivet_usage
