#include "local_models/reply.hpp"

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "platform/http.hpp"

namespace brivet::local_models {
namespace {

constexpr const char* invalid_request = "Invalid local model request.";

bool is_role(const Json& role) {
    return role.is_string() && (role == "system" || role == "user" || role == "assistant");
}

}  // namespace

Result<std::string> check_request(std::string_view model, const Json& messages) {
    if (!messages.is_array()) return fail("Messages must be an array.");
    if (utf8::is_blank(model) || model.size() > max_model_bytes) return fail(invalid_request);
    if (messages.empty() || messages.size() > max_messages) return fail(invalid_request);
    // Only the role and the content travel; other keys of a message are not looked at.
    Json sent = Json::array();
    for (const Json& message : messages) {
        if (!message.is_object()) return fail(invalid_request);
        auto role = message.find("role");
        auto content = message.find("content");
        if (role == message.end() || !is_role(*role) || content == message.end() || !content->is_string()) {
            return fail(invalid_request);
        }
        sent.push_back(Json{{"role", *role}, {"content", *content}});
    }
    std::string text = json::write(sent);
    if (text.size() > max_messages_bytes) return fail(invalid_request);
    return text;
}

Result<void> check_output_allowance(std::uint64_t allowance) {
    if (allowance < 1 || allowance > max_output_tokens) return fail("Invalid local output token allowance.");
    return {};
}

std::string request_body(std::string_view model, std::string_view messages_json, std::uint64_t max_output_tokens) {
    return "{\"model\":" + json::quote(model) + ",\"messages\":" + std::string(messages_json) +
           ",\"stream\":false,\"max_tokens\":" + std::to_string(max_output_tokens) + "}";
}

Result<LocalReply> read_reply(std::string_view body) {
    auto document = json::parse_strict(body);
    if (!document || !document->is_object()) return fail("Invalid local model response.");
    const Json* first = nullptr;
    if (auto choices = document->find("choices");
        choices != document->end() && choices->is_array() && !choices->empty()) {
        first = &choices->front();
    }
    auto member = [](const Json* object, std::string_view key) -> const Json* {
        if (!object || !object->is_object()) return nullptr;
        auto it = object->find(key);
        return it == object->end() ? nullptr : &*it;
    };
    const Json* finish_reason = member(first, "finish_reason");
    if (!finish_reason || *finish_reason != "stop") {
        return fail("Local model did not complete its reply. Check its generation limits.");
    }
    const Json* content = member(member(first, "message"), "content");
    if (!content || !content->is_string() || utf8::is_blank(content->get_ref<const std::string&>())) {
        return fail("Local model returned no text.");
    }
    LocalReply reply{content->get<std::string>(), std::nullopt};
    const Json* total = member(member(&*document, "usage"), "total_tokens");
    if (total && total->is_number_unsigned()) reply.tokens = total->get<std::uint64_t>();
    return reply;
}

Result<LocalReply> exchange(const LocalEndpoint& endpoint, std::string body, std::chrono::milliseconds time_limit) {
    // Loopback hosts never go through a proxy, and no client follows a redirect.
    auto client = http::Client::create({time_limit, time_limit, std::nullopt});
    if (!client) return fail("Could not create local model client.");
    http::Request request;
    request.method = "POST";
    request.url = endpoint.chat_completions_url();
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    auto response = client->fetch(request, [](long status) -> std::optional<std::size_t> {
        if (status < 200 || status > 299) return std::nullopt;
        return max_response_bytes;
    });
    if (!response) {
        const http::Failure& failure = response.error();
        if (!failure.responded()) {
            return fail(
                "Could not reach the local model server. Start Ollama or transformers serve and check its URL.");
        }
        if (failure.kind == http::FailureKind::TooLarge) return fail("Local model response is too large.");
        return fail("Local model response was interrupted.");
    }
    long status = response->head.status;
    if (status < 200 || status > 299) {
        return fail("Local model server returned HTTP " + std::to_string(status) +
                    ". Check the model ID and server configuration.");
    }
    return read_reply(response->body);
}

}  // namespace brivet::local_models
