#include "featherless/commands.hpp"

#include "chat_model_mappings/mapping_file.hpp"
#include "credential_session/key_text.hpp"
#include "credential_session/provider_keys.hpp"
#include "featherless/provider.hpp"
#include "featherless/records.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"

namespace brivet::featherless {
namespace {

// The Featherless key, checked with Featherless before it is kept.
credential_session::ProviderKey featherless_key(const Services& services) {
    return {
        .family = credential_session::featherless(),
        .save_sentence =
            "Could not save the Featherless key. Credential access is paused; reconnect or explicitly "
            "retry the saved key in settings.",
        .removal_sentence =
            "Could not remove the saved Featherless key. Credential access is paused; retry removal "
            "or explicitly reconnect in settings.",
        .not_a_key_sentence = "Paste a Featherless API key.",
        .check = [origin = services.origins.featherless_api](const SecretString& key) { return validate(origin, key); },
        .absent_message = "Get a Featherless key and paste it to continue.",
        .connected_message = "Featherless connected",
    };
}

struct SaveKeyArguments {
    SecretString pasted;
    static ArgumentFields<SaveKeyArguments> fields() {
        return {field("key", &SaveKeyArguments::pasted, credential_session::read_pasted_key)};
    }
};

Result<Json> save_key(const Services& services, const SaveKeyArguments& args) {
    TRY(credential_session::save_pasted_key(*services.session, featherless_key(services), args.pasted.view()));
    return Json(nullptr);
}

struct StatusArguments {
    bool retry = false;
    static ArgumentFields<StatusArguments> fields() { return {field("retryAccess", &StatusArguments::retry)}; }
};

Result<Json> status(const Services& services, const StatusArguments& args) {
    auto status = TRY(credential_session::key_status(*services.session, featherless_key(services), args.retry));
    return credential_session::to_json(status);
}

Result<Json> forget_key(const Services& services, const NoArguments&) {
    TRY(credential_session::forget_key(*services.session, featherless_key(services)));
    return Json(nullptr);
}

Result<Json> models(const Services& services, const NoArguments&) {
    auto connection = TRY(client());
    http::Request request;
    request.url = services.origins.featherless_api + "/v1/models";
    auto answer = ask(connection, request, catalog_limit, [](long status) { return status >= 200 && status <= 299; });
    if (!answer) return fail("Could not load Featherless models. Check your connection and retry.");
    if (answer->status < 200 || answer->status > 299) {
        return fail("Featherless model catalog is unavailable. Retry shortly.");
    }
    Json document = TRY(std::move(answer->json));
    auto data = document.is_object() ? document.find("data") : document.end();
    if (!document.is_object() || data == document.end() || !data->is_array() || data->empty()) {
        return fail("Featherless returned an empty or invalid model catalog. Try again.");
    }
    return document;
}

struct EnableModelArguments {
    std::string model;
    std::string featherless_id;
    static ArgumentFields<EnableModelArguments> fields() {
        return {field("model", &EnableModelArguments::model),
                field("featherlessId", &EnableModelArguments::featherless_id)};
    }
};

Result<Json> enable_model(const Services& services, const EnableModelArguments& args) {
    const std::string& model = args.model;
    const std::string& featherless_id = args.featherless_id;
    TRY(validate_model_mapping(model, featherless_id));

    auto key = TRY(saved_key_with_retry(*services.session, false));
    if (!key) return fail("Connect Featherless in Settings before sending a message.");
    TRY(validate(services.origins.featherless_api, *key));

    auto connection = TRY(client());
    http::Request request;
    // The id passed the catalog-id rule, so it is safe in a path as it is.
    request.url = services.origins.featherless_api + "/v1/models/" + featherless_id;
    request.authorization = http::bearer(*key);
    auto answer = ask(connection, request, catalog_entry_limit, [](long status) { return status == 200; });
    if (!answer) return fail("Could not check this Featherless model. Try again.");
    switch (answer->status) {
        case 200: break;
        case 401: return fail("Featherless rejected the saved key. Reconnect Featherless in Settings.");
        case 403:
            return fail(
                "Your Featherless account cannot access this model. Check your plan and Hugging Face model "
                "access.");
        case 404: return fail("This model is currently unavailable on Featherless. Refresh the model catalog.");
        default: return fail("Could not check this Featherless model. Try again.");
    }
    TRY(validate_catalog_model(TRY(std::move(answer->json)), featherless_id));

    auto path = TRY(models_file());
    Json record = Json::object();
    record["featherlessId"] = featherless_id;
    record["provider"] = "Featherless";
    TRY(chat_model_mappings::save(path, model, record));
    return Json(featherless_id);
}

}  // namespace

void register_commands(CommandTable& table, Services services) {
    BoundCommands commands{table, services};
    commands.async("featherless_save_key", save_key);
    commands.async("featherless_status", status);
    commands.async("featherless_forget_key", forget_key);
    commands.async("featherless_models", models);
    commands.async("featherless_enable_model", enable_model);
}

void install(ModuleContext& context) {
    register_commands(context.commands, Services{&context.state.get<credential_session::CredentialSession>(),
                                                 origins::ServiceOrigins::from_environment()});
}

}  // namespace brivet::featherless
