#include "local_models/commands.hpp"

#include "ipc/command_table.hpp"
#include "local_models/endpoint.hpp"
#include "local_models/reply.hpp"

namespace brivet::local_models {
namespace {

Result<Json> local_model_reply(const Services& services, const PermitReader& permits, const Args& args,
                               CommandContext& context) {
    auto endpoint_text = args.string("endpoint");
    if (!endpoint_text) return std::unexpected(endpoint_text.error());
    auto model = args.string("model");
    if (!model) return std::unexpected(model.error());
    auto messages = args.value("messages");
    if (!messages) return std::unexpected(messages.error());
    auto soul_id = args.string("soulId");
    if (!soul_id) return std::unexpected(soul_id.error());
    auto allowance = args.read("maxOutputTokens", json::read_u64);
    if (!allowance) return std::unexpected(allowance.error());
    auto permit = permits(args, context);
    if (!permit) return std::unexpected(permit.error());

    auto endpoint = parse_local_endpoint(*endpoint_text);
    if (!endpoint) return std::unexpected(endpoint.error());
    auto messages_json = check_request(*model, *messages);
    if (!messages_json) return std::unexpected(messages_json.error());
    if (auto allowed = check_output_allowance(*allowance); !allowed) return std::unexpected(allowed.error());
    // The executor's request is the one the permit was reserved for.
    UsageClaim claim{(*permit)->request_id(), *soul_id, false, messages_json->size(), *allowance};
    if (auto authorized = (*permit)->authorize(claim); !authorized) return std::unexpected(authorized.error());

    auto reply = exchange(*endpoint, request_body(*model, *messages_json, *allowance), services.time_limit);
    if (!reply) return std::unexpected(reply.error());
    Json result = Json::object();
    result["text"] = std::move(reply->text);
    result["tokens"] = reply->tokens ? Json(*reply->tokens) : Json(nullptr);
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
