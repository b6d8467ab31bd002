#include "openrouter_chat/chat_runs.hpp"

#include <algorithm>

#include "openrouter_chat/request_checks.hpp"

namespace brivet {
namespace {
constexpr const char* unavailable = "Chat request state is unavailable.";
}

namespace openrouter_chat {

ActiveRequest::ActiveRequest(ActiveRequest&& other) noexcept
    : request_id_(std::move(other.request_id_)),
      runs_(std::exchange(other.runs_, nullptr)),
      cancel_(std::move(other.cancel_)) {}

ActiveRequest::~ActiveRequest() {
    if (runs_) runs_->unregister(request_id_);
}

}  // namespace openrouter_chat

OpenRouterChatRuns::OpenRouterChatRuns() : OpenRouterChatRuns([] { return Clock::now(); }) {}

OpenRouterChatRuns::OpenRouterChatRuns(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

void OpenRouterChatRuns::forget_old_cancels(RequestRegistry& registry, Clock::time_point now) const {
    std::erase_if(registry.cancelled,
                  [&](const auto& entry) { return now - entry.second >= openrouter_chat::cancel_memory; });
}

Result<openrouter_chat::ActiveRequest> OpenRouterChatRuns::begin(std::string_view request_id) {
    TRY(openrouter_chat::validate_request_id(request_id));
    auto registry = registry_.lock();
    if (!registry) return fail(unavailable);
    if (!(*registry)->cancelled.empty()) {
        forget_old_cancels(**registry, now_());
        if ((*registry)->cancelled.contains(request_id)) return fail("OpenRouter request cancelled.");
    }
    if ((*registry)->running.contains(request_id)) return fail("This chat request is already running.");
    if ((*registry)->running.size() >= openrouter_chat::max_running_requests) {
        return fail("Too many chat replies are running. Stop one or wait for it to finish.");
    }
    auto [sender, receiver] = openrouter_chat::cancel_signal();
    (*registry)->running.emplace(std::string(request_id), std::move(sender));
    return openrouter_chat::ActiveRequest(std::string(request_id), this, std::move(receiver));
}

Result<void> OpenRouterChatRuns::cancel(std::string_view request_id) {
    TRY(openrouter_chat::validate_request_id(request_id));
    auto registry = registry_.lock();
    if (!registry) return fail(unavailable);
    if (auto running = (*registry)->running.find(request_id); running != (*registry)->running.end()) {
        if (auto sender = std::exchange(running->second, std::nullopt)) sender->fire();
        return {};
    }
    auto& cancelled = (*registry)->cancelled;
    auto now = now_();
    forget_old_cancels(**registry, now);
    if (cancelled.size() >= openrouter_chat::max_remembered_cancels) {
        cancelled.erase(std::min_element(cancelled.begin(), cancelled.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    cancelled.insert_or_assign(std::string(request_id), now);
    return {};
}

std::size_t OpenRouterChatRuns::running() const {
    auto registry = registry_.lock();
    return registry ? (*registry)->running.size() : 0;
}

void OpenRouterChatRuns::unregister(const std::string& request_id) {
    std::optional<openrouter_chat::CancelSender> sender;
    {
        auto registry = registry_.lock();
        if (!registry) return;
        auto entry = (*registry)->running.find(request_id);
        if (entry == (*registry)->running.end()) return;
        sender = std::move(entry->second);
        (*registry)->running.erase(entry);
    }
    // Dropped outside the lock: dropping wakes the receiver, if anyone still waits.
}

}  // namespace brivet
