#pragma once

// One reply of a local model server: the request checks, the exchange (one
// non-streaming chat completion, no redirect, no proxy, bounded in time and
// size) and the reading of the answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "local_models/endpoint.hpp"

namespace brivet::local_models {

inline constexpr std::size_t max_model_bytes = 200;
inline constexpr std::size_t max_messages = 200;
inline constexpr std::size_t max_messages_bytes = 900'000;
inline constexpr std::uint64_t max_output_tokens = 4096;
inline constexpr std::size_t max_response_bytes = 8 * 1024 * 1024;

// The messages checked: an array of 1 to 200 objects with a role of
// "system", "user" or "assistant" and a text content, at most 900,000 bytes
// as compact JSON, for a model that is not blank and at most 200 bytes.
// Returns that compact JSON text of the messages as they will be sent.
Result<std::string> check_request(std::string_view model, const Json& messages);

// 1 to 4096.
Result<void> check_output_allowance(std::uint64_t max_output_tokens);

// The request body: {"model", "messages", "stream": false, "max_tokens"}.
std::string request_body(std::string_view model, std::string_view messages_json, std::uint64_t max_output_tokens);

struct LocalReply {
    std::string text;                     // exactly as the server sent it
    std::optional<std::uint64_t> tokens;  // the server's total, when it gave one
};

// The server's answer body: the first choice must have finished ("stop") with text.
Result<LocalReply> read_reply(std::string_view body);

// POSTs the body to the endpoint's chat completions and reads the reply.
Result<LocalReply> exchange(const LocalEndpoint& endpoint, std::string body, std::chrono::milliseconds time_limit);

}  // namespace brivet::local_models
