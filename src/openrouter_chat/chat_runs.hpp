#pragma once

// The chat relays that are running, and the ids cancelled before they started.
//
// A cancel may overtake its own start (the interface cancels by the id it is
// about to use), so a cancel for an id that is not running is remembered for
// a while and refuses a start with that id. Memory stays bounded: at most 128
// remembered ids, each forgotten after 180 seconds, and at most 8 running
// requests. One lock over both maps, held only for the map operations; nothing
// else is locked while it is held.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "openrouter_chat/cancel_signal.hpp"
#include "platform/breakable_mutex.hpp"

namespace brivet {

class OpenRouterChatRuns;

namespace openrouter_chat {

inline constexpr std::size_t max_running_requests = 8;
inline constexpr std::size_t max_remembered_cancels = 128;
inline constexpr std::chrono::seconds cancel_memory{180};

// The registration of one running request; dropping it unregisters the id.
class ActiveRequest {
public:
    ActiveRequest(ActiveRequest&& other) noexcept;
    ActiveRequest& operator=(ActiveRequest&&) = delete;
    ActiveRequest(const ActiveRequest&) = delete;
    ActiveRequest& operator=(const ActiveRequest&) = delete;
    ~ActiveRequest();

    const std::string& request_id() const { return request_id_; }
    CancelReceiver& cancel() { return cancel_; }

private:
    friend class brivet::OpenRouterChatRuns;
    ActiveRequest(std::string request_id, OpenRouterChatRuns* runs, CancelReceiver cancel)
        : request_id_(std::move(request_id)), runs_(runs), cancel_(std::move(cancel)) {}

    std::string request_id_;
    OpenRouterChatRuns* runs_;  // null once moved from
    CancelReceiver cancel_;
};

}  // namespace openrouter_chat

class OpenRouterChatRuns {
public:
    using Clock = std::chrono::steady_clock;

    OpenRouterChatRuns();
    // With another clock, so tests can let remembered cancels age.
    explicit OpenRouterChatRuns(std::function<Clock::time_point()> now);

    // Registers a request about to start, or says why it may not.
    Result<openrouter_chat::ActiveRequest> begin(std::string_view request_id);

    // Stops a running request, or remembers the id so that its start is refused.
    Result<void> cancel(std::string_view request_id);

    // How many requests are registered (unavailable state counts as none).
    std::size_t running() const;

private:
    friend class openrouter_chat::ActiveRequest;

    struct RequestRegistry {
        // A running request keeps its entry after a cancel took its sender.
        std::map<std::string, std::optional<openrouter_chat::CancelSender>, std::less<>> running;
        std::map<std::string, Clock::time_point, std::less<>> cancelled;
    };

    void unregister(const std::string& request_id);
    void forget_old_cancels(RequestRegistry& registry, Clock::time_point now) const;

    std::function<Clock::time_point()> now_;
    mutable BreakableMutex<RequestRegistry> registry_;
};

}  // namespace brivet
