#include "local_models/commands.hpp"

#include "ipc/command_table.hpp"
#include "local_models/endpoint.hpp"
#include "local_models/reply.hpp"

namespace brivet::local_models {
namespace {

Result<Json> local_model_reply(const Services& services, const PermitReader& permits, const Args& args,
                               CommandContext& context) {
    auto endpoint_text = TRY(args.string("endpoint"));
    auto model = TRY(args.string("model"));
    auto messages = TRY(args.value("messages"));
    auto soul_id = TRY(args.string("soulId"));
    auto allowance = TRY(args.read("maxOutputTokens", json::read_u64));
    auto permit = TRY(permits(args, context));

    auto endpoint = TRY(parse_local_endpoint(endpoint_text));
    auto messages_json = TRY(check_request(model, messages));
    TRY(check_output_allowance(allowance));
    // The executor's request is the one the permit was reserved for.
    UsageClaim claim{permit->request_id(), soul_id, false, messages_json.size(), allowance};
    TRY(permit->authorize(claim));

    auto reply = TRY(exchange(endpoint, request_body(model, messages_json, allowance), services.time_limit));
    Json result = Json::object();
    result["text"] = std::move(reply.text);
    result["tokens"] = reply.tokens ? Json(*reply.tokens) : Json(nullptr);
    return result;
}

}  // namespace

void register_commands(CommandTable& table, PermitReader permits, Services services) {
    table.async("local_model_reply", {"endpoint", "model", "messages", "soulId", "maxOutputTokens", "usage"},
                [services, permits = std::move(permits)](const Args& args, CommandContext& context) {
                    return local_model_reply(services, permits, args, context);
                });
}

}  // namespace brivet::local_models
