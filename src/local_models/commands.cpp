#include "local_models/commands.hpp"

#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "local_models/endpoint.hpp"
#include "local_models/reply.hpp"

namespace brivet::local_models {
namespace {

struct ReplyArguments {
    std::string endpoint;
    std::string model;
    Json messages;
    std::string soul_id;
    std::uint64_t allowance = 0;
    static ArgumentFields<ReplyArguments> fields() {
        return {field("endpoint", &ReplyArguments::endpoint),
                field("model", &ReplyArguments::model),
                field("messages", &ReplyArguments::messages),
                field("soulId", &ReplyArguments::soul_id),
                field("maxOutputTokens", &ReplyArguments::allowance, json::read_u64),
                forwarded_field<ReplyArguments>("usage")};
    }
};

Result<Json> local_model_reply(const Services& services, const PermitReader& permits, const ReplyArguments& arguments,
                               const Args& args, CommandContext& context) {
    auto permit = TRY(permits(args, context));

    auto endpoint = TRY(parse_local_endpoint(arguments.endpoint));
    auto messages_json = TRY(check_request(arguments.model, arguments.messages));
    TRY(check_output_allowance(arguments.allowance));
    // The executor's request is the one the permit was reserved for.
    UsageClaim claim{permit->request_id(), arguments.soul_id, false, messages_json.size(), arguments.allowance};
    TRY(permit->authorize(claim));

    auto reply =
        TRY(exchange(endpoint, request_body(arguments.model, messages_json, arguments.allowance), services.time_limit));
    Json result = Json::object();
    result["text"] = std::move(reply.text);
    result["tokens"] = reply.tokens ? Json(*reply.tokens) : Json(nullptr);
    return result;
}

}  // namespace

void register_commands(CommandTable& table, PermitReader permits, Services services) {
    table.async<ReplyArguments>(
        "local_model_reply", [services, permits = std::move(permits)](const ReplyArguments& arguments, const Args& args,
                                                                      CommandContext& context) {
            return local_model_reply(services, permits, arguments, args, context);
        });
}

void install(ModuleContext& context) { register_commands(context.commands, context.usage_permits); }

}  // namespace brivet::local_models
