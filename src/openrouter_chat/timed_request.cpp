#include "openrouter_chat/timed_request.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include "common/json.hpp"

namespace brivet::openrouter_chat {

struct TimedRequest::State {
    std::mutex mutex;  // held across each send, so closing the gate waits for a send in progress
    bool decided = false;
    bool done_sent = false;
    std::optional<Result<void>> outcome;
    std::shared_ptr<Wakeup> watcher;
    std::atomic<bool> stop{false};
};

namespace {

// The channel as the request sees it: closed once the outcome is decided.
class GatedChannel final : public Channel {
public:
    GatedChannel(std::shared_ptr<TimedRequest::State> state, std::shared_ptr<Channel> events)
        : state_(std::move(state)), events_(std::move(events)) {}

    Result<void> send(const Json& message) override {
        std::lock_guard lock(state_->mutex);
        if (state_->decided) return fail("The chat request has ended.");
        auto sent = events_->send(message);
        if (sent && message.value("type", "") == "done") state_->done_sent = true;
        return sent;
    }

    Result<void> send_written(std::string text) override {
        std::lock_guard lock(state_->mutex);
        if (state_->decided) return fail("The chat request has ended.");
        bool done = text == R"({"type":"done"})";
        auto sent = events_->send_written(std::move(text));
        if (sent && done) state_->done_sent = true;
        return sent;
    }

private:
    std::shared_ptr<TimedRequest::State> state_;
    std::shared_ptr<Channel> events_;
};

}  // namespace

TimedRequest::TimedRequest(RequestOperation operation, std::shared_ptr<Channel> events, Clock::time_point deadline)
    : state_(std::make_shared<State>()), deadline_(deadline) {
    std::thread([state = state_, operation = std::move(operation), events = std::move(events)] {
        GatedChannel gated(state, events);
        Result<void> outcome = fail("Brivet could not finish this request because of an internal error.");
        try {
            outcome = operation(gated, state->stop);
        } catch (...) {}
        std::shared_ptr<Wakeup> watcher;
        {
            std::lock_guard lock(state->mutex);
            state->outcome = std::move(outcome);
            watcher = state->watcher;
        }
        if (watcher) watcher->notify();
    }).detach();
}

TimedRequest::~TimedRequest() { abandon(); }

void TimedRequest::watch(std::shared_ptr<Wakeup> watcher) {
    bool finished = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->watcher = watcher;
        finished = state_->outcome.has_value();
    }
    if (finished) watcher->notify();
}

std::optional<Result<void>> TimedRequest::poll() {
    std::lock_guard lock(state_->mutex);
    if (state_->outcome) state_->decided = true;
    return state_->outcome;
}

std::optional<Result<void>> TimedRequest::abandon() {
    std::lock_guard lock(state_->mutex);
    state_->decided = true;
    state_->stop = true;
    if (state_->outcome) return state_->outcome;
    if (state_->done_sent) return Result<void>();
    return std::nullopt;
}

Result<void> cancellable(CancelReceiver& cancel, TimedRequest& request) {
    auto wakeup = std::make_shared<Wakeup>();
    cancel.watch(wakeup);
    request.watch(wakeup);
    while (true) {
        auto seen = wakeup->generation();
        if (cancel.ready()) {
            request.abandon();
            return fail("OpenRouter request cancelled.");
        }
        if (auto outcome = request.poll()) return *outcome;
        if (TimedRequest::Clock::now() >= request.deadline()) {
            if (auto outcome = request.abandon()) return *outcome;
            return fail("OpenRouter timed out. Try again.");
        }
        wakeup->wait_until(seen, request.deadline());
    }
}

}  // namespace brivet::openrouter_chat
