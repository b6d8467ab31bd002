#include "brivet_usage/commands.hpp"

#include <exception>

#include "brivet_versions/store.hpp"
#include "common/json.hpp"
#include "ipc/blocking_work.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"

namespace brivet::brivet_usage {
namespace {

struct ReserveArguments {
    ChatScope scope;
    std::string brivet_id;
    UsagePolicy policy;
    UsageRequest request;
    static ArgumentFields<ReserveArguments> fields() {
        return {field("scope", &ReserveArguments::scope, chat_history::read_chat_scope),
                field("brivetId", &ReserveArguments::brivet_id),
                field("policy", &ReserveArguments::policy, read_usage_policy),
                field("request", &ReserveArguments::request, read_usage_request)};
    }
};

Result<Json> reserve_command(const Admission& admission, const ReserveArguments& args) {
    return blocking_work("Usage admission failed.", [&]() -> Result<Json> {
        auto reservation = TRY(admission.reserve(args.scope, args.brivet_id, args.policy, args.request));
        return to_json(reservation);
    });
}

struct SettleArguments {
    UsagePermit permit;
    std::optional<std::uint64_t> tokens;
    static ArgumentFields<SettleArguments> fields() {
        return {field("permit", &SettleArguments::permit, read_usage_permit),
                optional_field("tokens", &SettleArguments::tokens, json::read_u64)};
    }
};

Result<Json> settle_command(const Admission& admission, const SettleArguments& args) {
    return blocking_work("Usage settlement failed.", [&]() -> Result<Json> {
        TRY(admission.settle(args.permit, args.tokens));
        return Json(nullptr);
    });
}

struct SummaryArguments {
    ChatScope scope;
    std::string brivet_id;
    static ArgumentFields<SummaryArguments> fields() {
        return {field("scope", &SummaryArguments::scope, chat_history::read_chat_scope),
                field("brivetId", &SummaryArguments::brivet_id)};
    }
};

Result<Json> summary_command(const Admission& admission, const SummaryArguments& args) {
    return blocking_work("Usage lookup failed.", [&]() -> Result<Json> {
        auto summary = TRY(admission.summary(args.scope, args.brivet_id));
        return to_json(summary);
    });
}

struct ValidateArguments {
    UsagePolicy policy;
    static ArgumentFields<ValidateArguments> fields() {
        return {field("policy", &ValidateArguments::policy, read_usage_policy)};
    }
};

Result<Json> validate_command(const ValidateArguments& args, CommandContext&) {
    TRY(args.policy.validate());
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table, Admission admission) {
    auto shared = std::make_shared<const Admission>(std::move(admission));
    table.async<ReserveArguments>("brivet_usage_reserve", [shared](const ReserveArguments& args, CommandContext&) {
        return reserve_command(*shared, args);
    });
    table.async<SettleArguments>("brivet_usage_settle", [shared](const SettleArguments& args, CommandContext&) {
        return settle_command(*shared, args);
    });
    table.async<SummaryArguments>("brivet_usage_summary", [shared](const SummaryArguments& args, CommandContext&) {
        return summary_command(*shared, args);
    });
    table.sync<ValidateArguments>("brivet_usage_validate", validate_command);
}

void install(ModuleContext& context) {
    register_commands(context.commands, admission_over(context.state.get<brivet_versions::Repositories>()));
}

}  // namespace brivet::brivet_usage
