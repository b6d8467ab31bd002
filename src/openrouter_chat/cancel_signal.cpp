#include "openrouter_chat/cancel_signal.hpp"

namespace brivet::openrouter_chat {

std::uint64_t Wakeup::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void Wakeup::notify() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void Wakeup::wait_until(std::uint64_t seen, Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
}

void detail::CancelState::make_ready() {
    std::shared_ptr<Wakeup> to_wake;
    {
        std::lock_guard lock(mutex);
        if (ready) return;
        ready = true;
        to_wake = watcher;
    }
    if (to_wake) to_wake->notify();
}

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
    if (this != &other) {
        if (state_) state_->make_ready();
        state_ = std::move(other.state_);
    }
    return *this;
}

CancelSender::~CancelSender() {
    if (state_) state_->make_ready();
}

void CancelSender::fire() {
    if (state_) state_->make_ready();
}

bool CancelReceiver::ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->ready;
}

void CancelReceiver::watch(std::shared_ptr<Wakeup> watcher) {
    bool already = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->watcher = watcher;
        already = state_->ready;
    }
    if (already) watcher->notify();
}

std::pair<CancelSender, CancelReceiver> cancel_signal() {
    auto state = std::make_shared<detail::CancelState>();
    return {CancelSender(state), CancelReceiver(state)};
}

}  // namespace brivet::openrouter_chat
