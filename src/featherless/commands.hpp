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

// The module's entry point: its commands, with the credential session's
// state slot and the origins of this start-up's environment.
void install(ModuleContext& context);

// featherless_save_key, featherless_status, featherless_forget_key,
// featherless_models, featherless_enable_model.
void register_commands(CommandTable& table, Services services);

}  // namespace brivet::featherless
