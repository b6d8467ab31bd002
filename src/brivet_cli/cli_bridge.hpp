#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet {

class Channel;

// The command socket's pending requests and the interface's listener. Each
// has its own lock; the two are never held together, and neither is held
// while anyone waits for the interface. A lock broken by a failing holder
// stays broken: every later use answers "CLI bridge unavailable.".
class CliBridge {
public:
    CliBridge();
    ~CliBridge();
    CliBridge(const CliBridge&) = delete;
    CliBridge& operator=(const CliBridge&) = delete;

    // The interface's channel for requests; the latest registration wins.
    Result<void> listen(std::shared_ptr<Channel> channel);
    // The registered channel, or null while the interface has not registered.
    Result<std::shared_ptr<Channel>> listener();

    // Starts waiting for the answer to one request, replacing any earlier
    // wait under the same number.
    Result<std::future<Json>> expect(std::uint64_t request);
    // Ends the wait for one request, answered or not.
    Result<void> forget(std::uint64_t request);
    // Hands the interface's answer to the waiting request; an answer nobody
    // waits for (unknown, already answered, timed out) is dropped.
    Result<void> reply(std::uint64_t request, const Json& answer);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brivet
