#include "model_setup/commands.hpp"

#include "app/command_table.hpp"
#include "chat_model_mappings/mapping_file.hpp"
#include "credential_session/key_text.hpp"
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
    auto text = args.string("key");
    if (!text) return std::unexpected(text.error());
    return SecretString::take(std::move(*text));
}

Result<Json> provider_save_key(const Services& services, const Args& args) {
    auto vendor = args.string("provider");
    if (!vendor) return std::unexpected(vendor.error());
    auto pasted = pasted_key(args);
    if (!pasted) return std::unexpected(pasted.error());
    auto variable = provider_env(*vendor);
    if (!variable) return std::unexpected(variable.error());
    auto key = credential_session::valid_pasted_key(pasted->view());
    if (!key) {
        if (auto blocked = services.session->block(*variable, provider_save_sentence); !blocked) {
            return std::unexpected(blocked.error());
        }
        return fail("Enter a valid API key");
    }
    auto saved = services.session->save(credential_session::provider(*variable), provider_save_sentence, *key);
    if (!saved) return std::unexpected(saved.error());
    return Json(nullptr);
}

Result<Json> provider_has_key(const Services& services, const Args& args) {
    auto vendor = args.string("provider");
    if (!vendor) return std::unexpected(vendor.error());
    auto retry = args.boolean("retryAccess");
    if (!retry) return std::unexpected(retry.error());
    auto variable = provider_env(*vendor);
    if (!variable) return std::unexpected(variable.error());
    auto key = services.session->read(credential_session::provider(*variable), *retry);
    if (!key) return std::unexpected(key.error());
    return Json(key->has_value());
}

Result<Json> provider_forget_key(const Services& services, const Args& args) {
    auto vendor = args.string("provider");
    if (!vendor) return std::unexpected(vendor.error());
    auto variable = provider_env(*vendor);
    if (!variable) return std::unexpected(variable.error());
    auto removed = services.session->remove(credential_session::provider(*variable), provider_removal_sentence);
    if (!removed) return std::unexpected(removed.error());
    return Json(nullptr);
}

Result<Json> openrouter_save_key(const Services& services, const Args& args) {
    auto pasted = pasted_key(args);
    if (!pasted) return std::unexpected(pasted.error());
    const std::string name = credential_session::openrouter().name;
    auto key = credential_session::valid_pasted_key(pasted->view());
    if (!key) {
        if (auto blocked = services.session->block(name, openrouter_save_sentence); !blocked) {
            return std::unexpected(blocked.error());
        }
        return fail("Paste an OpenRouter API key");
    }
    if (auto checked = validate(services.origins.openrouter_api, *key); !checked) {
        // A key the service refuses must not leave an older one in use.
        if (auto blocked = services.session->block(name, openrouter_save_sentence); !blocked) {
            return std::unexpected(blocked.error());
        }
        return std::unexpected(checked.error());
    }
    auto saved = services.session->save(credential_session::openrouter(), openrouter_save_sentence, *key);
    if (!saved) return std::unexpected(saved.error());
    return Json(nullptr);
}

Result<Json> openrouter_status(const Services& services, const Args& args) {
    auto retry = args.boolean("retryAccess");
    if (!retry) return std::unexpected(retry.error());
    auto key = services.session->read(credential_session::openrouter(), *retry);
    if (!key) return std::unexpected(key.error());
    Json status = Json::object();
    if (!*key) {
        status["has_key"] = false;
        status["valid"] = false;
        status["message"] = "Get an OpenRouter key and paste it to continue.";
        return status;
    }
    auto checked = validate(services.origins.openrouter_api, **key);
    status["has_key"] = true;
    status["valid"] = checked.has_value();
    status["message"] = checked ? std::string("OpenRouter connected") : checked.error().sentence;
    return status;
}

Result<Json> openrouter_forget_key(const Services& services, const Args&) {
    auto removed = services.session->remove(credential_session::openrouter(), openrouter_removal_sentence);
    if (!removed) return std::unexpected(removed.error());
    return Json(nullptr);
}

Result<Json> openrouter_enable_model(const Services& services, const Args& args) {
    auto model = args.string("model");
    if (!model) return std::unexpected(model.error());
    auto vendor = args.string("provider");
    if (!vendor) return std::unexpected(vendor.error());
    auto openrouter_id = args.string("openrouterId");
    if (!openrouter_id) return std::unexpected(openrouter_id.error());
    if (auto valid = validate_model_mapping(*model, *vendor, *openrouter_id); !valid) {
        return std::unexpected(valid.error());
    }

    auto key = services.session->read(credential_session::openrouter(), false);
    if (!key) return std::unexpected(key.error());
    if (!*key) return fail("Connect OpenRouter in Settings before sending a message.");
    if (auto checked = validate(services.origins.openrouter_api, **key); !checked) {
        return std::unexpected(checked.error());
    }
    auto connection = client();
    if (!connection) return std::unexpected(connection.error());
    auto catalog = fetch_catalog(*connection, services.origins.openrouter_api, **key);
    if (!catalog) return std::unexpected(catalog.error());
    auto resolved = resolve_model(*catalog, *model, *vendor, *openrouter_id);
    if (!resolved) return std::unexpected(resolved.error());

    auto path = models_file();
    if (!path) return std::unexpected(path.error());
    Json record = Json::object();
    record["openrouterId"] = *resolved;
    record["provider"] = *vendor;
    if (auto saved = chat_model_mappings::save(*path, *model, record); !saved) return std::unexpected(saved.error());
    return Json(*resolved);
}

Result<Json> openrouter_avatar_generate(const Services& services, const Args& args) {
    auto model = args.string("model");
    if (!model) return std::unexpected(model.error());
    auto prompt = args.string("prompt");
    if (!prompt) return std::unexpected(prompt.error());
    auto image = generate_avatar(services, *model, *prompt);
    if (!image) return std::unexpected(image.error());
    return Json(std::move(*image));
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
