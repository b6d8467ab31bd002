#include "openrouter_chat/commands.hpp"

#include "featherless/provider.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "openrouter_chat/chat_runs.hpp"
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

struct StartArguments {
    std::string request_id;
    std::string model;
    Json body;
    std::shared_ptr<Channel> events;
    static ArgumentFields<StartArguments> fields() {
        return {field("requestId", &StartArguments::request_id), field("model", &StartArguments::model),
                field("body", &StartArguments::body), field("onEvent", &StartArguments::events),
                forwarded_field<StartArguments>("usage")};
    }
};

Result<Json> start(const Services& services, const PermitReader& permits, const StartArguments& arguments,
                   const Args& args, CommandContext& context) {
    const auto& [request_id, model, body, events] = arguments;
    auto permit = TRY(permits(args, context));

    auto provider = HostedProvider::of_model(model);
    auto active = context.state.get<OpenRouterChatRuns>().begin(request_id);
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

struct CancelArguments {
    std::string request_id;
    static ArgumentFields<CancelArguments> fields() { return {field("requestId", &CancelArguments::request_id)}; }
};

Result<Json> cancel(const CancelArguments& args, CommandContext& context) {
    TRY(context.state.get<OpenRouterChatRuns>().cancel(args.request_id));
    return Json(nullptr);
}

struct RouteArguments {
    std::string model;
    static ArgumentFields<RouteArguments> fields() { return {field("model", &RouteArguments::model)}; }
};

Result<Json> route(const RouteArguments& args, CommandContext&) {
    auto saved = TRY(saved_route(args.model));
    return Json(std::move(saved));
}

}  // namespace

Services default_services(std::shared_ptr<credential_session::CredentialSession> session) {
    return Services{std::move(session), origins::ServiceOrigins::from_environment()};
}

void register_commands(CommandTable& table, Services services) {
    table.sync<CancelArguments>("openrouter_chat_cancel", cancel);
    table.sync<RouteArguments>("openrouter_chat_route", route);
    table.sync<NoArguments>("configured_hosted_chat_models",
                            [session = services.session](const NoArguments&, CommandContext&) {
                                return Result<Json>(Json(configured_hosted_chat_models(*session)));
                            });
}

void register_relay(CommandTable& table, PermitReader permits, Services services) {
    table.async<StartArguments>("openrouter_chat_start",
                                [services = std::move(services), permits = std::move(permits)](
                                    const StartArguments& arguments, const Args& args, CommandContext& context) {
                                    return start(services, permits, arguments, args, context);
                                });
}

void install(ModuleContext& context) {
    context.state.manage<OpenRouterChatRuns>();
    auto services = default_services(context.state.get<credential_session::CredentialSession>().shared_from_this());
    register_commands(context.commands, services);
    register_relay(context.commands, context.usage_permits, std::move(services));
}

}  // namespace brivet::openrouter_chat
