#include "model_setup/commands.hpp"

#include "chat_model_mappings/mapping_file.hpp"
#include "credential_session/key_text.hpp"
#include "ipc/command_table.hpp"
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

// The pasted key argument, taken over so the argument's copy is wiped.
Result<SecretString> pasted_key(const Args& args) {
    auto text = TRY(args.string("key"));
    return SecretString::take(std::move(text));
}

Result<Json> provider_save_key(const Services& services, const Args& args) {
    auto vendor = TRY(args.string("provider"));
    auto pasted = TRY(pasted_key(args));
    auto variable = TRY(provider_env(vendor));
    auto key = credential_session::valid_pasted_key(pasted.view());
    if (!key) {
        TRY(services.session->block(variable, provider_save_sentence));
        return fail("Enter a valid API key");
    }
    TRY(services.session->save(credential_session::provider(variable), provider_save_sentence, *key));
    return Json(nullptr);
}

Result<Json> provider_has_key(const Services& services, const Args& args) {
    auto vendor = TRY(args.string("provider"));
    auto retry = TRY(args.boolean("retryAccess"));
    auto variable = TRY(provider_env(vendor));
    auto key = TRY(services.session->read(credential_session::provider(variable), retry));
    return Json(key.has_value());
}

Result<Json> provider_forget_key(const Services& services, const Args& args) {
    auto vendor = TRY(args.string("provider"));
    auto variable = TRY(provider_env(vendor));
    TRY(services.session->remove(credential_session::provider(variable), provider_removal_sentence));
    return Json(nullptr);
}

Result<Json> openrouter_save_key(const Services& services, const Args& args) {
    auto pasted = TRY(pasted_key(args));
    const std::string name = credential_session::openrouter().name;
    auto key = credential_session::valid_pasted_key(pasted.view());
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

Result<Json> openrouter_status(const Services& services, const Args& args) {
    auto retry = TRY(args.boolean("retryAccess"));
    auto key = TRY(services.session->read(credential_session::openrouter(), retry));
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

Result<Json> openrouter_forget_key(const Services& services, const Args&) {
    TRY(services.session->remove(credential_session::openrouter(), openrouter_removal_sentence));
    return Json(nullptr);
}

Result<Json> openrouter_enable_model(const Services& services, const Args& args) {
    auto model = TRY(args.string("model"));
    auto vendor = TRY(args.string("provider"));
    auto openrouter_id = TRY(args.string("openrouterId"));
    TRY(validate_model_mapping(model, vendor, openrouter_id));

    auto key = TRY(services.session->read(credential_session::openrouter(), false));
    if (!key) return fail("Connect OpenRouter in Settings before sending a message.");
    TRY(validate(services.origins.openrouter_api, *key));
    auto connection = TRY(client());
    auto catalog = TRY(fetch_catalog(connection, services.origins.openrouter_api, *key));
    auto resolved = TRY(resolve_model(catalog, model, vendor, openrouter_id));

    auto path = TRY(models_file());
    Json record = Json::object();
    record["openrouterId"] = resolved;
    record["provider"] = vendor;
    TRY(chat_model_mappings::save(path, model, record));
    return Json(resolved);
}

Result<Json> openrouter_avatar_generate(const Services& services, const Args& args) {
    auto model = TRY(args.string("model"));
    auto prompt = TRY(args.string("prompt"));
    auto image = TRY(generate_avatar(services, model, prompt));
    return Json(std::move(image));
}

// The page reads the public model lists itself, but only from the origins
// configured here: it never names a service host of its own.
Result<Json> model_catalog_origins(const Services& services, const Args&) {
    Json origins = Json::object();
    origins["openrouter"] = services.origins.openrouter_api;
    origins["huggingFace"] = services.origins.huggingface_api;
    return origins;
}

}  // namespace

void register_commands(CommandTable& table) {
    register_commands(table, Services{&credential_session::session(), origins::ServiceOrigins::from_environment()});
}

void register_commands(CommandTable& table, Services services) {
    auto bind = [services](Result<Json> (*command)(const Services&, const Args&)) {
        return [services, command](const Args& args, CommandContext&) { return command(services, args); };
    };
    table.async("provider_save_key", {"provider", "key"}, bind(provider_save_key));
    table.async("provider_has_key", {"provider", "retryAccess"}, bind(provider_has_key));
    table.async("provider_forget_key", {"provider"}, bind(provider_forget_key));
    table.async("openrouter_save_key", {"key"}, bind(openrouter_save_key));
    table.async("openrouter_status", {"retryAccess"}, bind(openrouter_status));
    table.async("openrouter_forget_key", {}, bind(openrouter_forget_key));
    table.async("openrouter_enable_model", {"model", "provider", "openrouterId"}, bind(openrouter_enable_model));
    table.async("openrouter_avatar_generate", {"model", "prompt"}, bind(openrouter_avatar_generate));
    table.sync("model_catalog_origins", {}, bind(model_catalog_origins));
}

}  // namespace brivet::model_setup
