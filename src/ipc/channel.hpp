#pragma once

#include <string>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet {

// A stream of messages to the page, created by the page and handed to a
// command as an argument. Messages arrive in the order they were sent.
class Channel {
public:
    virtual ~Channel() = default;
    // Any thread. Fails once the page that created the channel has gone away
    // (reloaded or closed); nothing is delivered to a later page.
    virtual Result<void> send(const Json& message) = 0;
    // The same for a message its sender wrote itself as compact JSON text, as
    // json::write would: a channel that hands text on takes it as it is, so a
    // large message is never built as a value only to be written again. The
    // others read it back and send the value.
    virtual Result<void> send_written(std::string text);
};

}  // namespace brivet
