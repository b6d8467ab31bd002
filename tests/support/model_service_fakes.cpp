#include "support/model_service_fakes.hpp"

#include <nlohmann/json.hpp>

namespace brivet::testing {
namespace {

using Object = nlohmann::ordered_json;

std::string event(const Object& chunk) { return "data: " + chunk.dump() + "\n\n"; }

Object chunk_base(const CompletionStream& stream) {
    return Object{{"id", stream.id},
                  {"provider", "OpenAI"},
                  {"model", stream.model},
                  {"object", "chat.completion.chunk"},
                  {"created", stream.created}};
}

Object choice(Object delta, const Object& finish_reason) {
    return Object::array({Object{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", finish_reason}}});
}

}  // namespace

std::string CompletionStream::events() const {
    std::string text = ": OPENROUTER PROCESSING\n\n";
    Object first = chunk_base(*this);
    first["choices"] = choice(Object{{"role", "assistant"}, {"content", ""}}, nullptr);
    text += event(first);
    for (const auto& delta : deltas) {
        Object chunk = chunk_base(*this);
        chunk["choices"] = choice(Object{{"role", "assistant"}, {"content", delta}}, nullptr);
        text += event(chunk);
    }
    Object last = chunk_base(*this);
    last["choices"] = choice(Object{{"role", "assistant"}, {"content", ""}}, finish_reason);
    text += event(last);
    if (usage) {
        Object totals = chunk_base(*this);
        totals["choices"] = Object::array();
        totals["usage"] = Object{{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}};
        text += event(totals);
    }
    return text + "data: [DONE]\n\n";
}

std::string event_stream_of_size(std::size_t bytes, const std::string& model) {
    CompletionStream stream;
    stream.model = model;
    stream.deltas.clear();
    std::string tail = stream.events();
    std::string body;
    // Content chunks until the next one would not leave room for the ending.
    std::string word = "lorem ipsum dolor sit amet ";
    for (int index = 0;; ++index) {
        Object chunk = chunk_base(stream);
        chunk["choices"] = choice(Object{{"content", word + std::to_string(index)}}, nullptr);
        std::string next = event(chunk);
        if (body.size() + next.size() + tail.size() + 4 > bytes) break;
        body += next;
    }
    // An SSE comment line (": ...\n\n") fills the rest exactly.
    std::size_t left = bytes - body.size() - tail.size();
    if (left >= 4) {
        body += ": " + std::string(left - 4, 'x') + "\n\n";
    } else {
        body += std::string(left, '\n');
    }
    return body + tail;
}

Reply stream_reply(const StreamScript& script) {
    Reply reply;
    reply.status = script.status;
    if (script.content_type) reply.headers.emplace_back("Content-Type", *script.content_type);
    reply.stall_before_head = script.first_byte;
    std::size_t sent_bytes = script.close_mid_body ? script.body.size() / 2 : script.body.size();
    if (script.close_mid_body) reply.declared_length = script.body.size();
    for (std::size_t offset = 0; offset < sent_bytes; offset += script.piece_bytes) {
        auto delay = offset == 0 ? script.stall_after_head : script.gap;
        reply.pieces.push_back(
            Piece{script.body.substr(offset, std::min(script.piece_bytes, sent_bytes - offset)), delay});
    }
    if (reply.pieces.empty() && script.stall_after_head.count() > 0) {
        reply.pieces.push_back(Piece{"", script.stall_after_head});
    }
    return reply;
}

ChatServiceFake::ChatServiceFake() { answer(StreamScript{.body = CompletionStream{}.events()}); }

void ChatServiceFake::answer(const StreamScript& script) {
    Reply reply = stream_reply(script);
    server.route("POST", "/api/v1/chat/completions", reply);
    server.route("POST", "/v1/chat/completions", reply);
}

void ChatServiceFake::answer(HttpStandIn::Handler handler) {
    server.route("POST", "/api/v1/chat/completions", handler);
    server.route("POST", "/v1/chat/completions", handler);
}

std::vector<RecordedRequest> ChatServiceFake::chat_requests() const {
    std::vector<RecordedRequest> chat;
    for (auto& request : server.requests()) {
        if (request.path() == "/api/v1/chat/completions" || request.path() == "/v1/chat/completions") {
            chat.push_back(std::move(request));
        }
    }
    return chat;
}

std::string local_completion_body(const LocalCompletion& completion) {
    Object message{{"role", "assistant"}};
    message["content"] = completion.content ? Object(*completion.content) : Object(nullptr);
    Object body{
        {"id", "chatcmpl-local-1"},
        {"object", "chat.completion"},
        {"created", 1767225600},
        {"model", "llama3.2"},
        {"choices", Object::array({Object{
                        {"index", 0}, {"message", std::move(message)}, {"finish_reason", completion.finish_reason}}})}};
    if (completion.total_tokens) {
        body["usage"] =
            Object{{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", *completion.total_tokens}};
    }
    return body.dump();
}

LocalModelFake::LocalModelFake(HttpStandIn::Loopback address) : server(address) { answer(LocalCompletion{}); }

void LocalModelFake::answer(const LocalCompletion& completion) {
    std::string body = completion.raw_body.empty() ? local_completion_body(completion) : completion.raw_body;
    answer(Reply::json(completion.status, std::move(body)));
}

void LocalModelFake::answer(Reply reply) { server.route("POST", "/v1/chat/completions", std::move(reply)); }

}  // namespace brivet::testing
