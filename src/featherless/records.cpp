#include "featherless/records.hpp"

#include <algorithm>
#include <initializer_list>

#include "common/json.hpp"

namespace brivet::featherless {
namespace {

bool valid_id_part(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

bool array_contains(const Json& array, std::string_view text) {
    return std::any_of(array.begin(), array.end(), [&](const Json& element) {
        return element.is_string() && element.get_ref<const std::string&>() == text;
    });
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool is_text_generation_task(const Json& task) {
    return task.is_string() &&
           one_of(task.get_ref<const std::string&>(),
                  {"conversational", "text-generation", "image-text-to-text", "text2text-generation"});
}

constexpr const char* invalid_saved_setup = "Invalid saved Featherless model setup.";

}  // namespace

Result<void> validate_model_mapping(std::string_view native_id, std::string_view featherless_id) {
    auto slash = featherless_id.find('/');
    bool valid = featherless_id.size() <= 240 && slash != std::string_view::npos &&
                 valid_id_part(featherless_id.substr(0, slash)) && valid_id_part(featherless_id.substr(slash + 1)) &&
                 native_id.starts_with(native_prefix) && native_id.substr(native_prefix.size()) == featherless_id;
    if (!valid) return fail("A Featherless model requires its exact, case-sensitive catalog ID.");
    return {};
}

Result<std::string> route_from_value(const Json& mapping, std::string_view native_id) {
    if (!native_id.starts_with(native_prefix)) return fail("A Featherless soul ID is required.");
    std::string_view featherless_id = native_id.substr(native_prefix.size());
    TRY(validate_model_mapping(native_id, featherless_id));
    if (!mapping.is_object()) return fail(invalid_saved_setup);
    const Json* record = member(mapping, native_id);
    if (!record) return fail("Set up this Brivet's model with Featherless before sending a message.");
    const std::string* provider = string_member(*record, "provider");
    const std::string* saved_id = string_member(*record, "featherlessId");
    if (!provider || *provider != "Featherless" || !saved_id || *saved_id != featherless_id) {
        return fail(invalid_saved_setup);
    }
    return *saved_id;
}

Result<void> validate_plan(const Json& plan) {
    const std::string* id = string_member(plan, "id");
    if (!id || id->empty()) return fail("Featherless returned an invalid plan response. Try again.");
    const Json* api_access = member(plan, "api_access");
    if (api_access && api_access->is_boolean() && !api_access->get<bool>()) {
        return fail("This Featherless plan does not include API access. Review your Featherless plan.");
    }
    return {};
}

Result<void> validate_catalog_model(const Json& entry, std::string_view featherless_id) {
    const std::string* id = string_member(entry, "id");
    if (!id || *id != featherless_id) {
        return fail("This Featherless model is no longer available. Refresh the model catalog.");
    }
    const Json* available = member(entry, "available_on_current_plan");
    if (available && available->is_boolean() && !available->get<bool>()) {
        return fail("This model is not available on your Featherless plan. Choose another model or review your plan.");
    }
    const std::string* status = string_member(entry, "status");
    if (status && *status != "active") {
        return fail("This Featherless model is not currently active. Choose another model.");
    }
    for (const char* key : {"input_modalities", "output_modalities"}) {
        const Json* modalities = member(entry, key);
        if (modalities && !(modalities->is_array() && array_contains(*modalities, "text"))) {
            return fail("The Featherless soul model must support text input and output.");
        }
    }
    constexpr const char* not_text_generation = "The Featherless soul model must support text generation.";
    if (const Json* tasks = member(entry, "tasks")) {
        bool accepted =
            tasks->is_array() && (tasks->empty() || std::any_of(tasks->begin(), tasks->end(), is_text_generation_task));
        if (!accepted) return fail(not_text_generation);
    }
    if (const std::string* model_class = string_member(entry, "model_class")) {
        std::string_view rest = *model_class;
        while (true) {
            auto cut = rest.find_first_of("-_");
            std::string word = ascii_lower(rest.substr(0, cut));
            if (one_of(word, {"asr", "tts", "audio", "speech", "reranker", "embedding", "embeddings"})) {
                return fail(not_text_generation);
            }
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    return {};
}

std::string status_error(std::uint16_t status) {
    if (status >= 301 && status <= 399) return "Featherless returned a redirect; the chat request was stopped.";
    switch (status) {
        case 401: return "Featherless rejected the saved key. Reconnect Featherless in Settings.";
        case 402: return "Featherless needs more credits before it can reply.";
        case 403:
            return "Featherless authentication does not allow access to this model. Check your plan and Hugging Face "
                   "model access.";
        case 404:
            return "This model is currently unavailable on Featherless. Refresh the model catalog or choose another "
                   "model.";
        case 408:
        case 504: return "Featherless timed out. Try again.";
        case 413:
            return "This conversation is too large for Featherless. Start a new chat or reduce the Brivet's context.";
        case 429: return "Featherless is rate limiting requests. Wait for other replies to finish, then try again.";
        case 503:
            return "Featherless has no available capacity for this model, so it is temporarily unavailable. Wait a "
                   "moment and retry, or choose another model.";
        default:
            return "Featherless could not accept this chat request (HTTP " + std::to_string(status) +
                   "). Try again or review the model setup.";
    }
}

std::string classified_error(std::uint16_t status, const Json& body) {
    // Featherless explains its failures in the body only for these statuses.
    constexpr std::uint16_t explained[] = {400, 409, 422, 429, 500, 502, 503};
    if (std::find(std::begin(explained), std::end(explained), status) == std::end(explained)) {
        return status_error(status);
    }
    const Json* error = member(body, "error");
    const Json& object = error ? *error : body;
    std::string code;
    if (const std::string* text = string_member(object, "code")) {
        code = *text;
    } else if (const std::string* type = string_member(object, "type")) {
        code = *type;
    }
    code = ascii_lower(code);
    std::replace(code.begin(), code.end(), '-', '_');
    std::string message;
    if (const std::string* text = string_member(object, "message")) {
        message = *text;
    } else if (const std::string* detail = string_member(body, "detail")) {
        message = *detail;
    }
    message = ascii_lower(message);

    if (one_of(code, {"model_cold", "model_loading", "model_not_ready", "model_not_ready_for_inference"}) ||
        contains_any(message, {"model is cold", "model is loading", "model is not ready for inference"})) {
        return "This Featherless model is unavailable while cold or loading. Warm it on Featherless or choose another "
               "model, then retry.";
    }
    if (one_of(code, {"input_too_long", "prompt_too_long", "context_limit_exceeded", "context_length_exceeded",
                      "context_window_exceeded", "max_context_length_exceeded"}) ||
        (contains_any(message, {"context length", "context window"}) &&
         contains_any(message, {"exceed", "maximum", "too long"})) ||
        contains_any(message, {"prompt is too long"})) {
        return "This conversation exceeds the Featherless model or plan context limit. Start a new chat or reduce the "
               "Brivet's context.";
    }
    if (one_of(code, {"no_valid_executor", "capacity_exceeded", "capacity_exhausted", "no_available_workers",
                      "no_available_executor", "insufficient_capacity", "model_capacity_exceeded"}) ||
        contains_any(message, {"no valid executor", "no available executor", "no available worker",
                               "insufficient model capacity"})) {
        return status_error(503);
    }
    if (one_of(code,
               {"concurrency_limit_exceeded", "too_many_concurrent_requests", "concurrent_request_limit_exceeded"}) ||
        contains_any(message, {"concurrency limit", "too many concurrent requests"})) {
        return "Featherless is rate limiting concurrent requests. Wait for another request to finish, then retry.";
    }
    return status_error(status);
}

}  // namespace brivet::featherless
