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
    auto scope = TRY(args.read("scope", chat_history::read_chat_scope));
    auto brivet_id = TRY(args.string("brivetId"));
    auto policy = TRY(args.read("policy", read_usage_policy));
    auto request = TRY(args.read("request", read_usage_request));
    return blocking_work("Usage admission failed.", [&]() -> Result<Json> {
        auto reservation = TRY(admission.reserve(scope, brivet_id, policy, request));
        return to_json(reservation);
    });
}

Result<Json> settle_command(const Admission& admission, const Args& args) {
    auto permit = TRY(args.read("permit", read_usage_permit));
    auto tokens = TRY(args.read_optional("tokens", json::read_u64));
    return blocking_work("Usage settlement failed.", [&]() -> Result<Json> {
        TRY(admission.settle(permit, tokens));
        return Json(nullptr);
    });
}

Result<Json> summary_command(const Admission& admission, const Args& args) {
    auto scope = TRY(args.read("scope", chat_history::read_chat_scope));
    auto brivet_id = TRY(args.string("brivetId"));
    return blocking_work("Usage lookup failed.", [&]() -> Result<Json> {
        auto summary = TRY(admission.summary(scope, brivet_id));
        return to_json(summary);
    });
}

Result<Json> validate_command(const Args& args) {
    auto policy = TRY(args.read("policy", read_usage_policy));
    TRY(policy.validate());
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
