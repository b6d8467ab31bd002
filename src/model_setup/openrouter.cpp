#include "model_setup/openrouter.hpp"

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brivet::model_setup {
namespace {

// Neither answer has a documented size; these caps are far above what
// OpenRouter sends and keep a misbehaving server from filling memory.
constexpr std::size_t key_answer_limit = 1024 * 1024;
constexpr std::size_t catalog_limit = 32 * 1024 * 1024;

bool flag_set(const Json& data, const char* key) {
    auto it = data.find(key);
    return it != data.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Result<http::Client> client() {
    auto made = http::Client::create({std::chrono::seconds(20), std::chrono::seconds(20), std::nullopt});
    if (!made) return fail("Could not initialize OpenRouter connection");
    return std::move(*made);
}

Result<void> validate_metadata(const Json& answer) {
    auto data = answer.is_object() ? answer.find("data") : answer.end();
    if (!answer.is_object() || data == answer.end() || !data->is_object()) {
        return fail("Invalid key validation response");
    }
    if (flag_set(*data, "is_management_key") || flag_set(*data, "is_provisioning_key") || flag_set(*data, "disabled")) {
        return fail("Use an active OpenRouter inference key, not a management key.");
    }
    return {};
}

Result<void> validate(const std::string& origin, const SecretString& key) {
    auto connection = TRY(client());
    http::Request request;
    request.url = origin + "/api/v1/key";
    request.authorization = http::bearer(key);
    auto response = connection.fetch(request, http::body_cap_for(200, key_answer_limit));
    if (!response) {
        if (!response.error().responded()) return fail("Could not reach OpenRouter. Check your connection and retry.");
        return fail("Invalid key validation response");  // the body of a 200 could not be read
    }
    switch (response->head.status) {
        case 200: {
            auto answer = json::parse_strict(response->body);
            if (!answer) return fail("Invalid key validation response");
            return validate_metadata(*answer);
        }
        case 401:
        case 403: return fail("OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.");
        case 429: return fail("OpenRouter is rate limiting requests. Try again shortly.");
        default: return fail("OpenRouter could not validate the key. Try again.");
    }
}

Result<chat_model_mappings::ModelCatalog> fetch_catalog(http::Client& client, const std::string& origin,
                                                        const SecretString& key) {
    http::Request request;
    request.url = origin + "/api/v1/models";
    request.authorization = http::bearer(key);
    auto response = client.fetch(request, [](long status) -> std::optional<std::size_t> {
        if (status < 200 || status > 299) return std::nullopt;
        return catalog_limit;
    });
    if (!response && !response.error().responded()) return fail("Could not retrieve OpenRouter models");
    long status = response ? response->head.status : response.error().status;
    if (status < 200 || status > 299) return fail("OpenRouter model catalog is unavailable. Retry shortly.");
    if (!response) return fail("Invalid OpenRouter model catalog");
    auto catalog = chat_model_mappings::parse_model_catalog(response->body);
    if (!catalog) return fail("Invalid OpenRouter model catalog");
    return std::move(*catalog);
}

Result<std::filesystem::path> models_file() {
    auto dir = paths::data_dir();
    if (!dir) return fail("Could not locate application storage");
    if (!files::create_private_dirs(*dir)) return fail("Could not create application storage");
    return *dir / "openrouter-models.json";
}

std::string openrouter_status_error(long status) {
    if (status >= 301 && status <= 399) return "OpenRouter returned a redirect; the chat request was stopped.";
    switch (status) {
        case 401:
        case 403: return "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.";
        case 402: return "OpenRouter needs more credits before it can reply.";
        case 404: return "This model is currently unavailable on OpenRouter. Review its model setup.";
        case 408:
        case 504: return "OpenRouter timed out. Try again.";
        case 413: return "This conversation is too large for OpenRouter. Start a new chat.";
        case 429: return "OpenRouter is rate limiting requests. Wait a moment and try again.";
        default: break;
    }
    if (status >= 500 && status <= 599) return "OpenRouter is temporarily unavailable. Try again shortly.";
    return "OpenRouter could not accept this chat request. Check the model setup and try again.";
}

}  // namespace brivet::model_setup
