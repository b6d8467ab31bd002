#include "model_setup/avatar.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "credential_session/key_text.hpp"
#include "model_setup/openrouter.hpp"
#include "model_setup/vendors.hpp"
#include "platform/http.hpp"

namespace brivet::model_setup {
namespace {

constexpr std::size_t max_model_bytes = 256;
constexpr std::size_t max_prompt_characters = 4000;
constexpr std::size_t model_list_limit = 8 * 1024 * 1024;
constexpr std::size_t image_answer_limit = 16 * 1024 * 1024;

// Image models frame subjects in many ways; an avatar is shown in a circle or
// square, so every request asks for a filled square.
constexpr std::string_view framing =
    "Output a square image with a 1:1 aspect ratio. Center the avatar subject and fill the square frame edge to "
    "edge. No borders, padding, letterboxing, or pillarboxing; avoid oblong portrait or landscape framing.";

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool valid_request(std::string_view model, std::string_view prompt) {
    return !model.empty() && model.size() <= max_model_bytes && valid_model_id(model) &&
           !credential_session::trim_whitespace(prompt).empty() && code_points(prompt) <= max_prompt_characters;
}

struct Answer {
    long status = 0;
    Json document;  // null unless the status was 2xx
};

// Sends the request and reads a 2xx answer's body as JSON within `limit`.
// Nothing when no answer came at all; a sentence when the body could not be
// read or parsed. Other statuses come back without a body.
std::optional<Result<Answer>> exchange(http::Client& client, const http::Request& request, std::size_t limit) {
    auto response = client.fetch(request, [limit](long status) -> std::optional<std::size_t> {
        if (status < 200 || status > 299) return std::nullopt;
        return limit;
    });
    if (!response) {
        const http::Failure& failure = response.error();
        if (!failure.responded()) return std::nullopt;
        if (failure.kind == http::FailureKind::TooLarge) return fail("The image response exceeded the size limit.");
        return fail("Image response was interrupted.");
    }
    Answer answer{response->head.status, Json(nullptr)};
    if (answer.status >= 200 && answer.status <= 299) {
        auto parsed = json::parse_strict(response->body);
        if (!parsed) return fail("The image provider returned an invalid response.");
        answer.document = std::move(*parsed);
    }
    return answer;
}

const Json* first_data_entry(const Json& document) {
    auto data = document.is_object() ? document.find("data") : document.end();
    if (!document.is_object() || data == document.end() || !data->is_array() || data->empty()) return nullptr;
    return &data->front();
}

bool lists_model(const Json& document, std::string_view model) {
    if (!first_data_entry(document)) return false;
    const Json& data = document.at("data");
    return std::any_of(data.begin(), data.end(), [&](const Json& entry) {
        auto id = entry.is_object() ? entry.find("id") : entry.end();
        return entry.is_object() && id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == model;
    });
}

bool base64_symbols_only(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    });
}

Result<std::string> image_data_url(const Json& document) {
    const Json* image = first_data_entry(document);
    if (!image) return fail("The model returned no image.");
    std::string media_type = "image/png";
    if (auto declared = image->is_object() ? image->find("media_type") : image->end();
        image->is_object() && declared != image->end() && declared->is_string()) {
        media_type = declared->get<std::string>();
    }
    if (media_type != "image/png" && media_type != "image/jpeg" && media_type != "image/webp") {
        return fail("Choose a model that returns PNG, JPEG or WebP avatars.");
    }
    auto encoded = image->is_object() ? image->find("b64_json") : image->end();
    if (!image->is_object() || encoded == image->end() || !encoded->is_string() ||
        encoded->get_ref<const std::string&>().empty()) {
        return fail("The model returned no image bytes.");
    }
    const auto& text = encoded->get_ref<const std::string&>();
    if (!base64_symbols_only(text)) return fail("The model returned invalid image bytes.");
    return "data:" + media_type + ";base64," + text;
}

}  // namespace

Result<std::string> generate_avatar(const Services& services, std::string_view model, std::string_view prompt) {
    if (!valid_request(model, prompt)) {
        return fail("Choose an image model and enter a prompt (up to 4,000 characters).");
    }
    auto client = http::Client::create({std::chrono::seconds(15), std::chrono::seconds(180), std::nullopt});
    if (!client) return fail("Could not initialize image generation.");
    const std::string& origin = services.origins.openrouter_api;

    // A retired model is refused before the key is read or anything is paid for.
    http::Request list_request;
    list_request.url = origin + "/api/v1/images/models";
    auto listed = exchange(*client, list_request, model_list_limit);
    if (!listed) return fail("Could not check available image models.");
    if (!*listed) return std::unexpected(listed->error());
    if ((*listed)->status < 200 || (*listed)->status > 299) {
        return fail("Could not check available image models. Try again.");
    }
    if (!lists_model((*listed)->document, model)) {
        return fail("This image model is no longer available. Refresh the model list.");
    }

    auto key = TRY(services.session->read(credential_session::openrouter(), false));
    if (!key) return fail("Connect your OpenRouter key in Settings before generating an avatar.");

    Json body = Json::object();
    body["model"] = model;
    body["prompt"] = std::string(prompt) + "\n\n" + std::string(framing);
    body["n"] = 1;
    http::Request request;
    request.method = "POST";
    request.url = origin + "/api/v1/images";
    request.headers.push_back({"Content-Type", "application/json"});
    request.authorization = http::bearer(*key);
    request.body = body.dump();
    auto generated = exchange(*client, request, image_answer_limit);
    if (!generated) return fail("Image generation could not complete. Try again.");
    if (!*generated) return std::unexpected(generated->error());
    long status = (*generated)->status;
    if (status < 200 || status > 299) return fail(openrouter_status_error(status));
    return image_data_url((*generated)->document);
}

}  // namespace brivet::model_setup
