#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/breakable_mutex.hpp"
#include "task_notifications/activation.hpp"

namespace brivet::task_notifications {

// The clicks the interface has not taken yet, oldest first: at most 32, never
// two equal ones. A broken lock loses clicks (queueing is skipped) and makes
// taking return nothing; it is never repaired.
class PendingActivations {
public:
    static constexpr std::size_t capacity = 32;

    void add(const Activation& activation);
    // Empties the queue and returns what it held.
    std::vector<Activation> take();

private:
    BreakableMutex<std::deque<Activation>> queue_;
};

}  // namespace brivet::task_notifications
