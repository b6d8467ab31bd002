#pragma once

// A mutex around the state it protects that breaks for good when a holder
// fails (throws) while holding it: the state may be half-updated, so later
// callers get "broken" and report their store as busy or unavailable instead
// of trusting it. Nothing ever repairs a broken lock; a restart does.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace brivet {

template <class T>
class BreakableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_entry_(other.exceptions_at_entry_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_.store(true);
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

        // For a holder that failed without throwing but left the state unsound.
        void mark_broken() { owner_->broken_.store(true); }

    private:
        friend class BreakableMutex;
        explicit Guard(BreakableMutex* owner)
            : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

        BreakableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    BreakableMutex() = default;
    explicit BreakableMutex(T value) : value_(std::move(value)) {}

    // Nothing when the lock is broken (checked after it is taken, so a waiter
    // behind a failing holder sees the break).
    std::optional<Guard> lock() {
        Guard guard(this);
        if (broken_.load()) return std::nullopt;
        return std::optional<Guard>(std::move(guard));
    }

    bool broken() const { return broken_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> broken_{false};
    T value_{};
};

}  // namespace brivet
