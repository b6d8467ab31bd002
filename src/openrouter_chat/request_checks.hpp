#pragma once

// What the relay agrees to forward, decided without I/O: request ids, native
// model ids, the route an already loaded OpenRouter mapping gives, the chat
// body each provider accepts, and the provider's name in error sentences.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::openrouter_chat {

inline constexpr std::string_view featherless_prefix = "featherless:";
inline constexpr std::size_t max_request_id_bytes = 128;
inline constexpr std::size_t max_native_id_bytes = 256;
inline constexpr std::size_t max_openrouter_id_bytes = 512;
inline constexpr std::size_t max_messages = 200;
inline constexpr std::size_t max_content_parts = 64;
inline constexpr std::size_t max_text_bytes = 1024 * 1024;
inline constexpr std::size_t max_body_bytes = 1024 * 1024;
inline constexpr std::int64_t max_output_tokens = 4096;

// The hosted service a request goes to.
struct HostedProvider {
    enum Kind { OpenRouter, Featherless };
    Kind kind;

    // Featherless for a model id that begins with "featherless:", else OpenRouter.
    static HostedProvider of_model(std::string_view model);

    // The sentence as it should read for this provider: every "OpenRouter"
    // becomes "Featherless" for a Featherless request.
    std::string error(std::string sentence) const;

    bool operator==(const HostedProvider&) const = default;
};

// 1 to 128 bytes of ASCII letters, digits, "-" and "_".
Result<void> validate_request_id(std::string_view id);

// 1 to 256 bytes; an optional leading "~" with something after it; otherwise
// ASCII letters, digits, "-", ".", "/", ":" and "_".
bool valid_native_model_id(std::string_view id);

// The OpenRouter model id a loaded OpenRouter mapping saves for a native id.
Result<std::string> route_from_value(const Json& mapping, std::string_view model);

// Whether every key of the object is one of the allowed names.
bool only_fields(const Json& object, std::initializer_list<std::string_view> allowed);

// The text bytes of one message's content: a string, or 1 to 64 text parts.
Result<std::size_t> text_bytes(const Json& content);

// The body checked against the saved route, re-encoded as compact JSON with
// keys in ascending byte order: the bytes to send.
Result<std::string> validate_body(const Json& body, std::string_view route);

// The bytes to send to the provider: the checked body, and for Featherless
// its own form (the allowance as "max_completion_tokens", no reasoning or
// streaming options).
Result<std::string> validate_hosted_body(const Json& body, std::string_view route, HostedProvider provider);

// The byte length of the body's "messages" as compact JSON: the input size
// admission compares with the reservation.
Result<std::uint64_t> input_size(const Json& body);

// The output allowance the body asks for: "max_tokens", or for Featherless
// "max_completion_tokens" when "max_tokens" is absent; a whole number >= 0.
Result<std::uint64_t> output_allowance(const Json& body, HostedProvider provider);

}  // namespace brivet::openrouter_chat
