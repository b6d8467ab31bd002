#pragma once

#include "credential_session/session.hpp"
#include "platform/service_origins.hpp"

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::model_setup {

// What the key and model commands work with.
struct Services {
    credential_session::CredentialSession* session;
    origins::ServiceOrigins origins;
};

// The module's entry point: its commands, with the credential session's
// state slot and the origins of this start-up's environment.
void install(ModuleContext& context);

// provider_save_key, provider_has_key, provider_forget_key,
// openrouter_save_key, openrouter_status, openrouter_forget_key,
// openrouter_enable_model, openrouter_avatar_generate, model_catalog_origins.
void register_commands(CommandTable& table, Services services);

}  // namespace brivet::model_setup
