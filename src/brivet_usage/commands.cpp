#include "brivet_usage/commands.hpp"

#include <exception>

#include "common/json.hpp"
#include "ipc/command_table.hpp"

namespace brivet::brivet_usage {
namespace {

// The work of an asynchronous usage command; whatever escapes it ends the
// call with the command's fixed sentence.
template <class Work>
Result<Json> blocking_work(std::string_view failed, Work&& work) {
    try {
        return work();
    } catch (...) {
        return fail(std::string(failed));
    }
}

Result<Json> reserve_command(const Admission& admission, const Args& args) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto brivet_id = args.string("brivetId");
    if (!brivet_id) return std::unexpected(brivet_id.error());
    auto policy = args.read("policy", read_usage_policy);
    if (!policy) return std::unexpected(policy.error());
    auto request = args.read("request", read_usage_request);
    if (!request) return std::unexpected(request.error());
    return blocking_work("Usage admission failed.", [&]() -> Result<Json> {
        auto reservation = admission.reserve(*scope, *brivet_id, *policy, *request);
        if (!reservation) return std::unexpected(reservation.error());
        return to_json(*reservation);
    });
}

Result<Json> settle_command(const Admission& admission, const Args& args) {
    auto permit = args.read("permit", read_usage_permit);
    if (!permit) return std::unexpected(permit.error());
    auto tokens = args.read_optional("tokens", json::read_u64);
    if (!tokens) return std::unexpected(tokens.error());
    return blocking_work("Usage settlement failed.", [&]() -> Result<Json> {
        if (auto settled = admission.settle(*permit, *tokens); !settled) return std::unexpected(settled.error());
        return Json(nullptr);
    });
}

Result<Json> summary_command(const Admission& admission, const Args& args) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto brivet_id = args.string("brivetId");
    if (!brivet_id) return std::unexpected(brivet_id.error());
    return blocking_work("Usage lookup failed.", [&]() -> Result<Json> {
        auto summary = admission.summary(*scope, *brivet_id);
        if (!summary) return std::unexpected(summary.error());
        return to_json(*summary);
    });
}

Result<Json> validate_command(const Args& args) {
    auto policy = args.read("policy", read_usage_policy);
    if (!policy) return std::unexpected(policy.error());
    if (auto valid = policy->validate(); !valid) return std::unexpected(valid.error());
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table, Admission admission) {
    auto shared = std::make_shared<const Admission>(std::move(admission));
    table.async("brivet_usage_reserve", {"scope", "brivetId", "policy", "request"},
                [shared](const Args& args, CommandContext&) { return reserve_command(*shared, args); });
    table.async("brivet_usage_settle", {"permit", optional("tokens")},
                [shared](const Args& args, CommandContext&) { return settle_command(*shared, args); });
    table.async("brivet_usage_summary", {"scope", "brivetId"},
                [shared](const Args& args, CommandContext&) { return summary_command(*shared, args); });
    table.sync("brivet_usage_validate", {"policy"},
               [](const Args& args, CommandContext&) { return validate_command(args); });
}

}  // namespace brivet::brivet_usage
