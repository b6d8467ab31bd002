#include "model_setup/commands.hpp"

#include "chat_model_mappings/mapping_file.hpp"
#include "credential_session/key_text.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "model_setup/avatar.hpp"
#include "model_setup/openrouter.hpp"
#include "model_setup/vendors.hpp"

namespace brivet::model_setup {
namespace {

constexpr const char* provider_save_sentence =
    "Could not save the provider key. Credential access is paused; reconnect or explicitly retry the saved key in "
    "settings.";
constexpr const char* provider_removal_sentence =
    "Could not remove the saved provider key. Credential access is paused; retry removal or explicitly reconnect in "
    "settings.";
constexpr const char* openrouter_save_sentence =
    "Could not save the OpenRouter key. Credential access is paused; reconnect or explicitly retry the saved key in "
    "settings.";
constexpr const char* openrouter_removal_sentence =
    "Could not remove the saved OpenRouter key. Credential access is paused; retry removal or explicitly reconnect "
    "in settings.";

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
    auto key = credential_session::valid_pasted_key(args.pasted.view());
    if (!key) {
        TRY(services.session->block(variable, provider_save_sentence));
        return fail("Enter a valid API key");
    }
    TRY(services.session->save(credential_session::provider(variable), provider_save_sentence, *key));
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
    auto key = TRY(services.session->read(credential_session::provider(variable), args.retry));
    return Json(key.has_value());
}

struct ProviderArguments {
    std::string vendor;
    static ArgumentFields<ProviderArguments> fields() { return {field("provider", &ProviderArguments::vendor)}; }
};

Result<Json> provider_forget_key(const Services& services, const ProviderArguments& args) {
    auto variable = TRY(provider_env(args.vendor));
    TRY(services.session->remove(credential_session::provider(variable), provider_removal_sentence));
    return Json(nullptr);
}

struct SaveKeyArguments {
    SecretString pasted;
    static ArgumentFields<SaveKeyArguments> fields() {
        return {field("key", &SaveKeyArguments::pasted, credential_session::read_pasted_key)};
    }
};

Result<Json> openrouter_save_key(const Services& services, const SaveKeyArguments& args) {
    const std::string name = credential_session::openrouter().name;
    auto key = credential_session::valid_pasted_key(args.pasted.view());
    if (!key) {
        TRY(services.session->block(name, openrouter_save_sentence));
        return fail("Paste an OpenRouter API key");
    }
    if (auto checked = validate(services.origins.openrouter_api, *key); !checked) {
        // A key the service refuses must not leave an older one in use.
        TRY(services.session->block(name, openrouter_save_sentence));
        return std::unexpected(checked.error());
    }
    TRY(services.session->save(credential_session::openrouter(), openrouter_save_sentence, *key));
    return Json(nullptr);
}

struct StatusArguments {
    bool retry = false;
    static ArgumentFields<StatusArguments> fields() { return {field("retryAccess", &StatusArguments::retry)}; }
};

Result<Json> openrouter_status(const Services& services, const StatusArguments& args) {
    auto key = TRY(services.session->read(credential_session::openrouter(), args.retry));
    Json status = Json::object();
    if (!key) {
        status["has_key"] = false;
        status["valid"] = false;
        status["message"] = "Get an OpenRouter key and paste it to continue.";
        return status;
    }
    auto checked = validate(services.origins.openrouter_api, *key);
    status["has_key"] = true;
    status["valid"] = checked.has_value();
    status["message"] = checked ? std::string("OpenRouter connected") : checked.error().sentence;
    return status;
}

Result<Json> openrouter_forget_key(const Services& services, const NoArguments&) {
    TRY(services.session->remove(credential_session::openrouter(), openrouter_removal_sentence));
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

void register_commands(CommandTable& table) {
    register_commands(table, Services{&credential_session::session(), origins::ServiceOrigins::from_environment()});
}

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

void install(ModuleContext& context) { register_commands(context.commands); }

}  // namespace brivet::model_setup
