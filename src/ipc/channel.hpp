#pragma once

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
};

}  // namespace brivet
