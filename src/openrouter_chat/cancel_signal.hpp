#pragma once

// A one-shot cancel signal between the cancel command and a running relay.
// Firing the sender never blocks, and dropping it (the request ended or was
// unregistered) also makes the receiver ready, so a waiter never misses the
// end of its registration.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace brivet::openrouter_chat {

// Something to wait on that any number of sources can wake.
class Wakeup {
public:
    using Clock = std::chrono::steady_clock;

    // The count of wake-ups so far; pass it to `wait_until`.
    std::uint64_t generation() const;
    void notify();
    // Returns when woken after `seen`, or at the deadline.
    void wait_until(std::uint64_t seen, Clock::time_point deadline) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};

namespace detail {
struct CancelState {
    std::mutex mutex;
    bool ready = false;
    std::shared_ptr<Wakeup> watcher;
    void make_ready();
};
}  // namespace detail

class CancelSender {
public:
    explicit CancelSender(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
    CancelSender(CancelSender&&) noexcept = default;
    CancelSender& operator=(CancelSender&& other) noexcept;
    CancelSender(const CancelSender&) = delete;
    CancelSender& operator=(const CancelSender&) = delete;
    ~CancelSender();

    void fire();

private:
    std::shared_ptr<detail::CancelState> state_;
};

class CancelReceiver {
public:
    explicit CancelReceiver(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}

    // The signal fired or its sender is gone.
    bool ready() const;
    // Wakes `watcher` when the receiver becomes ready (at once if it is).
    void watch(std::shared_ptr<Wakeup> watcher);

private:
    std::shared_ptr<detail::CancelState> state_;
};

std::pair<CancelSender, CancelReceiver> cancel_signal();

}  // namespace brivet::openrouter_chat
