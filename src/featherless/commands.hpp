#pragma once

#include "credential_session/session.hpp"
#include "platform/service_origins.hpp"

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::featherless {

// What the Featherless commands work with.
struct Services {
    credential_session::CredentialSession* session;
    origins::ServiceOrigins origins;
};

// featherless_save_key, featherless_status, featherless_forget_key,
// featherless_models, featherless_enable_model: with the process-wide session
// and the origins of this start-up's environment.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table);
void register_commands(CommandTable& table, Services services);

}  // namespace brivet::featherless
