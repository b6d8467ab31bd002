#include "openrouter_chat/request_checks.hpp"

#include <algorithm>
#include <limits>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "model_setup/vendors.hpp"

namespace brivet::openrouter_chat {
namespace {

// The interface asks this model for replies without reasoning; it is the one
// model for which a disabled reasoning setting is accepted.
constexpr std::string_view reasoning_disabled_model = "nousresearch/hermes-4-405b";

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// A JSON integer (not 1.0, not 1e3) within [low, high].
bool integer_in(const Json& value, std::int64_t low, std::int64_t high) {
    if (value.is_number_unsigned()) {
        return high >= 0 && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
               (low <= 0 || value.get<std::uint64_t>() >= static_cast<std::uint64_t>(low));
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        return number >= low && number <= high;
    }
    return false;
}

// A whole number of zero or more, read as the unsigned value it is.
std::optional<std::uint64_t> whole_number(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

bool accepted_reasoning(const Json& reasoning, std::string_view route) {
    if (!reasoning.is_object() || reasoning.size() != 2 || !is_true(member(reasoning, "exclude"))) return false;
    const Json* enabled = member(reasoning, "enabled");
    if (!enabled || !enabled->is_boolean()) return false;
    return enabled->get<bool>() || route == reasoning_disabled_model;
}

bool accepted_stream_options(const Json& options) {
    if (!options.is_object() || !only_fields(options, {"include_usage"})) return false;
    const Json* include_usage = member(options, "include_usage");
    return !include_usage || include_usage->is_boolean();
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::string encode(const Json& body) { return json::write(body, {json::KeyOrder::Bytes}); }

constexpr const char* too_large = "This conversation is too large to send. Start a new chat.";
constexpr const char* invalid_saved_setup = "Invalid saved model setup.";

}  // namespace

HostedProvider HostedProvider::of_model(std::string_view model) {
    return {model.starts_with(featherless_prefix) ? Featherless : OpenRouter};
}

std::string HostedProvider::error(std::string sentence) const {
    if (kind == OpenRouter) return sentence;
    static constexpr std::string_view from = "OpenRouter";
    static constexpr std::string_view to = "Featherless";
    std::string out;
    std::size_t start = 0;
    for (std::size_t found; (found = sentence.find(from, start)) != std::string::npos; start = found + from.size()) {
        out.append(sentence, start, found - start).append(to);
    }
    out.append(sentence, start);
    return out;
}

Result<void> validate_request_id(std::string_view id) {
    bool valid = !id.empty() && id.size() <= max_request_id_bytes && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!valid) return fail("Invalid chat request ID.");
    return {};
}

bool valid_native_model_id(std::string_view id) {
    return id.size() <= max_native_id_bytes && model_setup::valid_model_id(id);
}

Result<std::string> route_from_value(const Json& mapping, std::string_view model) {
    if (model.starts_with(featherless_prefix)) {
        return fail("A Featherless soul cannot use an OpenRouter model mapping.");
    }
    if (!valid_native_model_id(model)) return fail("A valid native model ID is required.");
    if (!mapping.is_object()) return fail(invalid_saved_setup);
    const Json* record = member(mapping, model);
    if (!record) return fail("Set up this Brivet's model with OpenRouter before sending a message.");
    const Json* provider = record->is_object() ? member(*record, "provider") : nullptr;
    const Json* openrouter_id = record->is_object() ? member(*record, "openrouterId") : nullptr;
    if (!provider || !provider->is_string() || !openrouter_id || !openrouter_id->is_string() ||
        openrouter_id->get_ref<const std::string&>().size() > max_openrouter_id_bytes) {
        return fail(invalid_saved_setup);
    }
    const auto& route = openrouter_id->get_ref<const std::string&>();
    TRY(model_setup::validate_model_mapping(model, provider->get_ref<const std::string&>(), route));
    return route;
}

bool only_fields(const Json& object, std::initializer_list<std::string_view> allowed) {
    return std::all_of(object.items().begin(), object.items().end(), [&](const auto& item) {
        return std::find(allowed.begin(), allowed.end(), item.key()) != allowed.end();
    });
}

Result<std::size_t> text_bytes(const Json& content) {
    constexpr const char* text_only = "Chat messages must contain text only.";
    if (content.is_string()) return content.get_ref<const std::string&>().size();
    if (!content.is_array() || content.empty() || content.size() > max_content_parts) return fail(text_only);
    std::size_t total = 0;
    for (const Json& part : content) {
        if (!part.is_object() || !only_fields(part, {"type", "text"})) return fail(text_only);
        const Json* type = member(part, "type");
        const Json* text = member(part, "text");
        if (!type || *type != "text" || !text || !text->is_string()) return fail(text_only);
        total = saturating_add(total, text->get_ref<const std::string&>().size());
    }
    return total;
}

Result<std::string> validate_body(const Json& body, std::string_view route) {
    if (!body.is_object()) return fail("Invalid chat request.");
    if (!only_fields(body, {"model", "stream", "messages", "reasoning", "max_tokens", "stream_options"})) {
        return fail("Unsupported chat request options.");
    }
    const Json* model = member(body, "model");
    if (!model || !model->is_string() || model->get_ref<const std::string&>() != route) {
        return fail("The chat model does not match this Brivet's saved OpenRouter model.");
    }
    if (!is_true(member(body, "stream"))) return fail("Chat requests must enable streaming.");
    if (const Json* allowance = member(body, "max_tokens");
        allowance && !integer_in(*allowance, 1, max_output_tokens)) {
        return fail("Invalid output token allowance.");
    }
    if (const Json* reasoning = member(body, "reasoning"); reasoning && !accepted_reasoning(*reasoning, route)) {
        return fail("Unsupported chat reasoning options.");
    }
    if (const Json* options = member(body, "stream_options"); options && !accepted_stream_options(*options)) {
        return fail("Invalid streaming options.");
    }
    const Json* messages = member(body, "messages");
    if (!messages || !messages->is_array() || messages->empty() || messages->size() > max_messages) {
        return fail("A chat request needs between 1 and 200 text messages.");
    }
    std::size_t total_text = 0;
    bool has_user = false;
    for (const Json& message : *messages) {
        if (!message.is_object()) return fail("Invalid chat message.");
        if (!only_fields(message, {"role", "content"})) {
            return fail("Chat messages cannot include tools or extra fields.");
        }
        const Json* role = member(message, "role");
        if (!role || !role->is_string() || (*role != "user" && *role != "system" && *role != "assistant")) {
            return fail("Unsupported chat message role.");
        }
        const Json* content = member(message, "content");
        if (!content) return fail("A chat message needs text content.");
        auto bytes = TRY(text_bytes(*content));
        total_text = saturating_add(total_text, bytes);
        if (total_text > max_text_bytes) return fail(too_large);
        has_user = has_user || *role == "user";
    }
    if (!has_user) return fail("A chat request needs a user message.");
    // Strings arrived as valid UTF-8 JSON, so the encoding itself cannot fail.
    std::string encoded = encode(body);
    if (encoded.size() > max_body_bytes) return fail(too_large);
    return encoded;
}

Result<std::string> validate_hosted_body(const Json& body, std::string_view route, HostedProvider provider) {
    if (provider.kind == HostedProvider::OpenRouter) return validate_body(body, route);
    if (!body.is_object()) return fail("Invalid chat request.");
    Json copy = body;
    if (auto it = copy.find("max_completion_tokens"); it != copy.end()) {
        Json allowance = std::move(*it);
        copy.erase(it);
        if (copy.contains("max_tokens")) return fail("Specify one output token allowance.");
        copy["max_tokens"] = std::move(allowance);
    }
    if (auto checked = validate_body(copy, route); !checked) return fail(provider.error(checked.error().sentence));
    copy.erase("reasoning");
    copy.erase("stream_options");
    if (auto it = copy.find("max_tokens"); it != copy.end()) {
        Json allowance = std::move(*it);
        copy.erase(it);
        copy["max_completion_tokens"] = std::move(allowance);
    }
    return encode(copy);
}

Result<std::uint64_t> input_size(const Json& body) {
    const Json* messages = body.is_object() ? member(body, "messages") : nullptr;
    if (!messages) return fail("Missing messages.");
    return json::write(*messages).size();
}

Result<std::uint64_t> output_allowance(const Json& body, HostedProvider provider) {
    const Json* allowance = member(body, "max_tokens");
    if (!allowance && provider.kind == HostedProvider::Featherless) allowance = member(body, "max_completion_tokens");
    auto number = allowance ? whole_number(*allowance) : std::nullopt;
    if (!number) return fail("Missing output token allowance.");
    return *number;
}

}  // namespace brivet::openrouter_chat
