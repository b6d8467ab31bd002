#pragma once

// The messages of the relay's channel and the rules for a provider's answer
// that need no I/O: which content type is an event stream, how a piece of the
// body is cut into chunk messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"

namespace brivet::openrouter_chat {

inline constexpr std::size_t max_chunk_bytes = 32 * 1024;

// {"type":"headers","status":S}
Json headers_event(std::uint16_t status);
// {"type":"chunk","data":[B,...]} as compact JSON text: each byte as a
// number from 0 to 255. Written directly: a reply's chunks pass through here
// on their way to the page, and a value built for each byte costs far more
// than the text.
std::string chunk_message(std::string_view bytes);
// {"type":"done"}
Json done_event();

// Calls `send` with each slice of the piece, front to back, every slice
// `max_bytes` long but the last; stops at the first slice `send` refuses.
// False when a slice was refused.
template <class Send>
bool for_each_slice(std::string_view piece, std::size_t max_bytes, Send&& send) {
    for (std::size_t offset = 0; offset < piece.size(); offset += max_bytes) {
        if (!send(piece.substr(offset, max_bytes))) return false;
    }
    return true;
}

// A present Content-Type of printable ASCII and tabs whose media type, before
// any ";" and without surrounding blanks, is text/event-stream in any case.
bool is_event_stream(std::optional<std::string_view> content_type);

}  // namespace brivet::openrouter_chat
