#include "openrouter_chat/commands.hpp"

#include "featherless/provider.hpp"
#include "ipc/command_table.hpp"
#include "ipc/registries.hpp"
#include "openrouter_chat/request_checks.hpp"
#include "openrouter_chat/routes.hpp"
#include "openrouter_chat/timed_request.hpp"

namespace brivet::openrouter_chat {
namespace {

std::function<credential_session::KeyRead()> key_reader(const Services& services, HostedProvider provider) {
    auto session = services.session;
    if (provider.kind == HostedProvider::Featherless) {
        return [session] { return featherless::saved_key_with_retry(*session, false); };
    }
    return [session] { return session->read(credential_session::openrouter(), false); };
}

Result<Json> start(const Services& services, const PermitReader& permits, const Args& args, CommandContext& context) {
    auto request_id = TRY(args.string("requestId"));
    auto model = TRY(args.string("model"));
    auto body = TRY(args.value("body"));
    auto events = TRY(args.channel("onEvent"));
    auto permit = TRY(permits(args, context));

    auto provider = HostedProvider::of_model(model);
    auto active = context.registries.chat_runs.begin(request_id);
    if (!active) return fail(provider.error(active.error().sentence));
    auto route = TRY(saved_route(model));
    auto input_tokens = TRY(input_size(body));
    auto output_tokens = TRY(output_allowance(body, provider));
    auto checked_body = TRY(validate_hosted_body(body, route, provider));
    TRY(permit->authorize(UsageClaim{request_id, model, false, input_tokens, output_tokens}));

    const std::string& origin = provider.kind == HostedProvider::Featherless ? services.origins.featherless_api
                                                                             : services.origins.openrouter_api;
    Upstream upstream{provider, chat_completions_url(provider, origin), key_reader(services, provider),
                      services.upstream};
    TimedRequest request(
        [upstream = std::move(upstream), bytes = std::move(checked_body)](Channel& channel, std::atomic<bool>& stop) {
            return stream_response(upstream, bytes, channel, stop);
        },
        events, TimedRequest::Clock::now() + services.deadline);
    auto outcome = cancellable(active->cancel(), request);
    if (!outcome) return fail(provider.error(outcome.error().sentence));
    return Json(nullptr);
}

Result<Json> cancel(const Args& args, CommandContext& context) {
    auto request_id = TRY(args.string("requestId"));
    TRY(context.registries.chat_runs.cancel(request_id));
    return Json(nullptr);
}

Result<Json> route(const Args& args) {
    auto model = TRY(args.string("model"));
    auto saved = TRY(saved_route(model));
    return Json(std::move(saved));
}

}  // namespace

Services default_services() {
    // The session is process-wide and never destroyed: the pointer owns nothing.
    return Services{
        std::shared_ptr<credential_session::CredentialSession>(std::shared_ptr<void>(), &credential_session::session()),
        origins::ServiceOrigins::from_environment()};
}

void register_commands(CommandTable& table, Services services) {
    table.sync("openrouter_chat_cancel", {"requestId"}, cancel);
    table.sync("openrouter_chat_route", {"model"}, [](const Args& args, CommandContext&) { return route(args); });
    table.sync("configured_hosted_chat_models", {}, [session = services.session](const Args&, CommandContext&) {
        return Result<Json>(Json(configured_hosted_chat_models(*session)));
    });
}

void register_relay(CommandTable& table, PermitReader permits, Services services) {
    table.async("openrouter_chat_start", {"requestId", "model", "body", "onEvent", "usage"},
                [services = std::move(services), permits = std::move(permits)](
                    const Args& args, CommandContext& context) { return start(services, permits, args, context); });
}

}  // namespace brivet::openrouter_chat
