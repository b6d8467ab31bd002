#pragma once

#include <chrono>
#include <memory>

#include "credential_session/session.hpp"
#include "ipc/usage_gate.hpp"
#include "openrouter_chat/upstream.hpp"
#include "platform/service_origins.hpp"

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::openrouter_chat {

// What the relay commands work with. The session is shared with the request
// thread, which may outlive its command by a moment after a cancel.
struct Services {
    std::shared_ptr<credential_session::CredentialSession> session;
    origins::ServiceOrigins origins;
    // The whole request from the moment it is authorized: key read, connection, stream.
    std::chrono::milliseconds deadline{std::chrono::seconds(180)};
    UpstreamLimits upstream;
};

// The session and the origins of this start-up's environment.
Services default_services(std::shared_ptr<credential_session::CredentialSession> session);

// openrouter_chat_cancel, openrouter_chat_route, configured_hosted_chat_models.
void register_commands(CommandTable& table, Services services);

// openrouter_chat_start, whose requests admission authorizes through `permits`.
void register_relay(CommandTable& table, PermitReader permits, Services services);

// The module's entry point: both of the above, with the default services over
// the credential session's state slot.
void install(ModuleContext& context);

}  // namespace brivet::openrouter_chat
