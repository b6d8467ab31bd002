#pragma once

// The request to the hosted service and the relay of its answer: the key
// read, the POST, the checks on the answer, and the body forwarded to the
// channel as it arrives, byte for byte, never parsed and never held whole.
// Sentences name OpenRouter; the command rewrites them for Featherless.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "credential_session/session.hpp"
#include "ipc/channel.hpp"
#include "openrouter_chat/request_checks.hpp"

namespace brivet::openrouter_chat {

struct UpstreamLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    // Longest wait for the next piece of the answer.
    std::chrono::milliseconds idle{std::chrono::seconds(45)};
    std::chrono::milliseconds total{std::chrono::seconds(180)};
    // Over all body bytes received.
    std::uint64_t reply_cap = 8 * 1024 * 1024;
    // A Featherless error body is read only this far and this long.
    std::size_t error_body_cap = 16 * 1024;
    std::chrono::milliseconds error_body_time{std::chrono::seconds(3)};
};

struct Upstream {
    HostedProvider provider;
    std::string url;  // the service's chat-completions endpoint
    // The provider key through the credential session: a key, none, or the sentence.
    std::function<credential_session::KeyRead()> read_key;
    UpstreamLimits limits;
};

// The chat-completions endpoint of the provider at the API origin.
std::string chat_completions_url(HostedProvider provider, const std::string& origin);

// Sends the checked body and relays the answer to `events`: "headers", the
// body as "chunk" messages, "done". Nothing after "done" was sent, else the
// sentence. Raising `stop` ends the transfer (within about a second).
Result<void> stream_response(const Upstream& upstream, std::string body, Channel& events, std::atomic<bool>& stop);

}  // namespace brivet::openrouter_chat
