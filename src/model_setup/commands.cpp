#include "model_setup/commands.hpp"

#include "chat_model_mappings/mapping_file.hpp"
#include "credential_session/key_text.hpp"
#include "credential_session/provider_keys.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "model_setup/avatar.hpp"
#include "model_setup/openrouter.hpp"
#include "model_setup/vendors.hpp"

namespace brivet::model_setup {
namespace {

// A vendor's key (speech, images), under its variable name: kept as pasted.
credential_session::ProviderKey vendor_key(const std::string& variable) {
    return {
        .family = credential_session::provider(variable),
        .save_sentence =
            "Could not save the provider key. Credential access is paused; reconnect or explicitly retry "
            "the saved key in settings.",
        .removal_sentence =
            "Could not remove the saved provider key. Credential access is paused; retry removal or "
            "explicitly reconnect in settings.",
        .not_a_key_sentence = "Enter a valid API key",
    };
}

// The OpenRouter key, checked with OpenRouter before it is kept.
credential_session::ProviderKey openrouter_key(const Services& services) {
    return {
        .family = credential_session::openrouter(),
        .save_sentence =
            "Could not save the OpenRouter key. Credential access is paused; reconnect or explicitly "
            "retry the saved key in settings.",
        .removal_sentence =
            "Could not remove the saved OpenRouter key. Credential access is paused; retry removal or "
            "explicitly reconnect in settings.",
        .not_a_key_sentence = "Paste an OpenRouter API key",
        .check = [origin = services.origins.openrouter_api](const SecretString& key) { return validate(origin, key); },
        .absent_message = "Get an OpenRouter key and paste it to continue.",
        .connected_message = "OpenRouter connected",
    };
}

struct ProviderSaveKeyArguments {
    std::string vendor;
    SecretString pasted;
    static ArgumentFields<ProviderSaveKeyArguments> fields() {
        return {field("provider", &ProviderSaveKeyArguments::vendor),
                field("key", &ProviderSaveKeyArguments::pasted, credential_session::read_pasted_key)};
    }
};

Result<Json> provider_save_key(const Services& services, const ProviderSaveKeyArguments& args) {
    auto variable = TRY(provider_env(args.vendor));
    TRY(credential_session::save_pasted_key(*services.session, vendor_key(variable), args.pasted.view()));
    return Json(nullptr);
}

struct ProviderHasKeyArguments {
    std::string vendor;
    bool retry = false;
    static ArgumentFields<ProviderHasKeyArguments> fields() {
        return {field("provider", &ProviderHasKeyArguments::vendor),
                field("retryAccess", &ProviderHasKeyArguments::retry)};
    }
};

Result<Json> provider_has_key(const Services& services, const ProviderHasKeyArguments& args) {
    auto variable = TRY(provider_env(args.vendor));
    auto status = TRY(credential_session::key_status(*services.session, vendor_key(variable), args.retry));
    return Json(status.has_key);
}

struct ProviderArguments {
    std::string vendor;
    static ArgumentFields<ProviderArguments> fields() { return {field("provider", &ProviderArguments::vendor)}; }
};

Result<Json> provider_forget_key(const Services& services, const ProviderArguments& args) {
    auto variable = TRY(provider_env(args.vendor));
    TRY(credential_session::forget_key(*services.session, vendor_key(variable)));
    return Json(nullptr);
}

struct SaveKeyArguments {
    SecretString pasted;
    static ArgumentFields<SaveKeyArguments> fields() {
        return {field("key", &SaveKeyArguments::pasted, credential_session::read_pasted_key)};
    }
};

Result<Json> openrouter_save_key(const Services& services, const SaveKeyArguments& args) {
    TRY(credential_session::save_pasted_key(*services.session, openrouter_key(services), args.pasted.view()));
    return Json(nullptr);
}

struct StatusArguments {
    bool retry = false;
    static ArgumentFields<StatusArguments> fields() { return {field("retryAccess", &StatusArguments::retry)}; }
};

Result<Json> openrouter_status(const Services& services, const StatusArguments& args) {
    auto status = TRY(credential_session::key_status(*services.session, openrouter_key(services), args.retry));
    return credential_session::to_json(status);
}

Result<Json> openrouter_forget_key(const Services& services, const NoArguments&) {
    TRY(credential_session::forget_key(*services.session, openrouter_key(services)));
    return Json(nullptr);
}

struct EnableModelArguments {
    std::string model;
    std::string vendor;
    std::string openrouter_id;
    static ArgumentFields<EnableModelArguments> fields() {
        return {field("model", &EnableModelArguments::model), field("provider", &EnableModelArguments::vendor),
                field("openrouterId", &EnableModelArguments::openrouter_id)};
    }
};

Result<Json> openrouter_enable_model(const Services& services, const EnableModelArguments& args) {
    TRY(validate_model_mapping(args.model, args.vendor, args.openrouter_id));

    auto key = TRY(services.session->read(credential_session::openrouter(), false));
    if (!key) return fail("Connect OpenRouter in Settings before sending a message.");
    TRY(validate(services.origins.openrouter_api, *key));
    auto connection = TRY(client());
    auto catalog = TRY(fetch_catalog(connection, services.origins.openrouter_api, *key));
    auto resolved = TRY(resolve_model(catalog, args.model, args.vendor, args.openrouter_id));

    auto path = TRY(models_file());
    Json record = Json::object();
    record["openrouterId"] = resolved;
    record["provider"] = args.vendor;
    TRY(chat_model_mappings::save(path, args.model, record));
    return Json(resolved);
}

struct AvatarArguments {
    std::string model;
    std::string prompt;
    static ArgumentFields<AvatarArguments> fields() {
        return {field("model", &AvatarArguments::model), field("prompt", &AvatarArguments::prompt)};
    }
};

Result<Json> openrouter_avatar_generate(const Services& services, const AvatarArguments& args) {
    auto image = TRY(generate_avatar(services, args.model, args.prompt));
    return Json(std::move(image));
}

// The page reads the public model lists itself, but only from the origins
// configured here: it never names a service host of its own. The relay's
// origins also tell a request trace where a request really went.
Result<Json> model_catalog_origins(const Services& services, const NoArguments&) {
    Json origins = Json::object();
    origins["openrouter"] = services.origins.openrouter_api;
    origins["featherless"] = services.origins.featherless_api;
    origins["huggingFace"] = services.origins.huggingface_api;
    return origins;
}

}  // namespace

void register_commands(CommandTable& table, Services services) {
    BoundCommands commands{table, services};
    commands.async("provider_save_key", provider_save_key);
    commands.async("provider_has_key", provider_has_key);
    commands.async("provider_forget_key", provider_forget_key);
    commands.async("openrouter_save_key", openrouter_save_key);
    commands.async("openrouter_status", openrouter_status);
    commands.async("openrouter_forget_key", openrouter_forget_key);
    commands.async("openrouter_enable_model", openrouter_enable_model);
    commands.async("openrouter_avatar_generate", openrouter_avatar_generate);
    commands.sync("model_catalog_origins", model_catalog_origins);
}

void install(ModuleContext& context) {
    register_commands(context.commands, Services{&context.state.get<credential_session::CredentialSession>(),
                                                 origins::ServiceOrigins::from_environment()});
}

}  // namespace brivet::model_setup
