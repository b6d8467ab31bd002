#include "brivet_usage/records.hpp"

#include "brivet_usage/legacy_rules.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_usage {
namespace {

constexpr std::size_t max_rule_bytes = 16000;

using LimitField = std::optional<std::uint64_t> UsagePolicy::*;

struct Limit {
    std::string_view key;
    LimitField field;
};

constexpr Limit limits[] = {
    {"maxEvents", &UsagePolicy::max_events},
    {"maxEventsPerHour", &UsagePolicy::max_events_per_hour},
    {"maxTokens", &UsagePolicy::max_tokens},
    {"maxTokensPerHour", &UsagePolicy::max_tokens_per_hour},
    {"maxTokensPerRequest", &UsagePolicy::max_tokens_per_request},
    {"maxCliRunsPerHour", &UsagePolicy::max_cli_runs_per_hour},
};

template <class T>
std::unexpected<json::Fault> fault(const json::Read<T>& read) {
    return std::unexpected(read.error());
}

}  // namespace

Result<void> UsagePolicy::validate() const {
    for (const auto& limit : limits) {
        const auto& value = this->*limit.field;
        if (value && *value > max_limit) return fail("Usage limits must be integers from 0 to 1,000,000,000,000.");
    }
    if (script) {
        if (auto valid = script->validate(); !valid) return valid;
        if (!utf8::is_blank(rule)) return fail("Choose a usage script or a legacy rule, not both.");
    }
    if (rule.size() > max_rule_bytes) return fail("Usage rule is too long.");
    return compile_rule(rule);
}

json::Read<UsagePolicy> read_usage_policy(const Json& value) {
    auto object = json::StrictObject::open(value, "UsagePolicy",
                                           {"maxEvents", "maxEventsPerHour", "maxTokens", "maxTokensPerHour",
                                            "maxTokensPerRequest", "maxCliRunsPerHour", "rule", "script"});
    if (!object) return fault(object);
    UsagePolicy policy;
    for (const auto& limit : limits) {
        auto read = object->optional_u64(limit.key);
        if (!read) return fault(read);
        policy.*limit.field = *read;
    }
    // An absent rule is the empty rule; null is not a string and is refused.
    if (auto rule = object->value().find("rule"); rule != object->value().end()) {
        auto text = json::read_string(*rule);
        if (!text) return fault(text);
        policy.rule = std::move(*text);
    }
    if (const Json* script = object->optional("script")) {
        auto read = usage_scripts::read_usage_script(*script);
        if (!read) return fault(read);
        policy.script = std::move(*read);
    }
    return policy;
}

json::Read<UsageRequest> read_usage_request(const Json& value) {
    auto object = json::StrictObject::open(
        value, "UsageRequest",
        {"requestId", "action", "target", "inputTokens", "eventType", "channelId", "conversationKind", "event"});
    if (!object) return fault(object);
    UsageRequest request;
    auto request_id = object->string("requestId");
    if (!request_id) return fault(request_id);
    auto action = object->string("action");
    if (!action) return fault(action);
    auto target = object->string("target");
    if (!target) return fault(target);
    auto input_tokens = object->u64("inputTokens");
    if (!input_tokens) return fault(input_tokens);
    auto event_type = object->optional_string("eventType");
    if (!event_type) return fault(event_type);
    auto channel_id = object->optional_string("channelId");
    if (!channel_id) return fault(channel_id);
    auto conversation_kind = object->optional_string("conversationKind");
    if (!conversation_kind) return fault(conversation_kind);
    request.request_id = std::move(*request_id);
    request.action = std::move(*action);
    request.target = std::move(*target);
    request.input_tokens = *input_tokens;
    request.event_type = std::move(*event_type);
    request.channel_id = std::move(*channel_id);
    request.conversation_kind = std::move(*conversation_kind);
    if (const Json* event = object->optional("event")) request.event = std::make_shared<const Json>(*event);
    return request;
}

json::Read<UsagePermit> read_usage_permit(const Json& value) {
    auto object = json::StrictObject::open(value, "UsagePermit", {"scope", "brivetId", "requestId"});
    if (!object) return fault(object);
    auto scope_value = object->required("scope");
    if (!scope_value) return fault(scope_value);
    auto scope = chat_history::read_chat_scope(**scope_value);
    if (!scope) return fault(scope);
    auto brivet_id = object->string("brivetId");
    if (!brivet_id) return fault(brivet_id);
    auto request_id = object->string("requestId");
    if (!request_id) return fault(request_id);
    return UsagePermit{std::move(*scope), std::move(*brivet_id), std::move(*request_id)};
}

Json to_json(const UsageSummary& summary) {
    return Json{{"tokens", summary.tokens},
                {"tokensHour", summary.tokens_hour},
                {"events", summary.events},
                {"eventsHour", summary.events_hour},
                {"cliRunsHour", summary.cli_runs_hour}};
}

Json to_json(const Reservation& reservation) {
    return Json{{"maxOutputTokens", reservation.max_output_tokens}, {"summary", to_json(reservation.summary)}};
}

}  // namespace brivet::brivet_usage
