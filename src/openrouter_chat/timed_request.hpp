#pragma once

// A relay request raced against its cancel signal and its deadline. The
// request runs on a thread of its own and sends through a gate: whoever
// decides the outcome (the request finishing, a cancel, the deadline) closes
// the gate under the lock that guards every send, so once the command has
// its result no further message reaches the channel. A request abandoned this
// way has its transfer aborted and ends by itself shortly after.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/result.hpp"
#include "ipc/channel.hpp"
#include "openrouter_chat/cancel_signal.hpp"

namespace brivet::openrouter_chat {

// The request operation: what it sends goes to `events`; raising `stop` ends its transfer.
using RequestOperation = std::function<Result<void>(Channel& events, std::atomic<bool>& stop)>;

class TimedRequest {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the operation at once.
    TimedRequest(RequestOperation operation, std::shared_ptr<Channel> events, Clock::time_point deadline);
    // Abandons a request whose outcome is still open.
    ~TimedRequest();
    TimedRequest(const TimedRequest&) = delete;
    TimedRequest& operator=(const TimedRequest&) = delete;

    Clock::time_point deadline() const { return deadline_; }
    void watch(std::shared_ptr<Wakeup> watcher);
    // The operation's outcome once it has one; the gate is closed then.
    std::optional<Result<void>> poll();
    // Closes the gate and aborts the transfer. A request that already
    // finished, or had sent its "done", keeps its outcome, which is returned.
    std::optional<Result<void>> abandon();

    struct State;

private:
    std::shared_ptr<State> state_;
    Clock::time_point deadline_;
};

// Waits for the first of: the cancel signal ("OpenRouter request cancelled."),
// the request's outcome, its deadline ("OpenRouter timed out. Try again.").
// The cancel is looked at first on every wake-up, so a cancel that arrives
// with the end of the stream wins; the outcome is looked at before the
// deadline, so a request that ends on the same wake-up keeps its result.
Result<void> cancellable(CancelReceiver& cancel, TimedRequest& request);

}  // namespace brivet::openrouter_chat
