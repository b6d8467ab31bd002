#pragma once

// Loopback fakes of the model services a chat reply talks to, built on the
// HTTP stand-in:
// - the OpenRouter and Featherless chat-completions endpoints, answering with
//   server-sent events as those services stream them (completion chunks with
//   id, object, created, model and choices, a usage chunk, "[DONE]"), or with
//   any scripted status, content type, size, stall or broken connection;
// - a local model server (Ollama, transformers serve) answering one
//   non-streaming chat completion.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/http_stand_in.hpp"

namespace brivet::testing {

// One streamed chat completion, as the text of its server-sent events.
struct CompletionStream {
    std::string id = "gen-1767225600-abc";
    std::string model = "openai/gpt-5";
    long long created = 1767225600;
    std::vector<std::string> deltas = {"Hello", ", ", "world."};
    std::string finish_reason = "stop";
    bool usage = true;

    // A role chunk, one chunk per delta, the finishing chunk, the usage chunk, "data: [DONE]".
    std::string events() const;
};

// Completion events padded with an SSE comment to exactly `bytes` bytes.
std::string event_stream_of_size(std::size_t bytes, const std::string& model = "openai/gpt-5");

struct StreamScript {
    int status = 200;
    std::optional<std::string> content_type = "text/event-stream; charset=utf-8";
    std::string body;
    std::size_t piece_bytes = 4096;                 // the body goes out in pieces this large
    std::chrono::milliseconds gap{0};               // before every piece but the first
    std::chrono::milliseconds first_byte{0};        // before the status line
    std::chrono::milliseconds stall_after_head{0};  // before the first body piece
    bool close_mid_body = false;                    // declare the whole length, send half, hang up
};

Reply stream_reply(const StreamScript& script);

// The chat endpoints of both hosted services on one loopback server:
// POST /api/v1/chat/completions (OpenRouter) and POST /v1/chat/completions (Featherless).
class ChatServiceFake {
public:
    ChatServiceFake();
    std::string origin() const { return server.origin(); }
    void answer(const StreamScript& script);
    void answer(HttpStandIn::Handler handler);
    std::vector<RecordedRequest> chat_requests() const;

    HttpStandIn server;
};

// A local model server on POST /v1/chat/completions.
struct LocalCompletion {
    int status = 200;
    std::optional<std::string> content = "Hello from the local model.";
    std::string finish_reason = "stop";
    std::optional<long long> total_tokens = 42;
    std::string raw_body;  // when set, sent instead of the completion
};

class LocalModelFake {
public:
    explicit LocalModelFake(HttpStandIn::Loopback address = HttpStandIn::Loopback::V4);
    // "http://127.0.0.1:<port>/v1"
    std::string endpoint() const { return server.origin() + "/v1"; }
    void answer(const LocalCompletion& completion);
    void answer(Reply reply);

    HttpStandIn server;
};

std::string local_completion_body(const LocalCompletion& completion);

}  // namespace brivet::testing
