#include "host/delivery_queue.hpp"

namespace brivet::host {

bool DeliveryQueue::push(PendingEntry entry) {
    bool answer = entry.answer;
    entries_.push_back(std::move(entry));
    if (in_flight_) return false;
    // An answer does not wait for the frame the queue waits for.
    if (wake_pending_ && !(answer && waiting_for_frame_)) return false;
    wake_pending_ = true;
    return true;
}

DeliveryQueue::Step DeliveryQueue::take(std::uint64_t page, std::optional<std::int64_t> frame) {
    wake_pending_ = false;
    waiting_for_frame_ = false;
    if (in_flight_ || entries_.empty()) return {};
    if (frame && last_frame_ == frame && !goes_without_frame()) {
        wake_pending_ = true;
        waiting_for_frame_ = true;
        return {.wait_for_frame = true};
    }
    auto script = take_delivery_script(entries_, page, script_bytes_);
    if (!script) return {};
    in_flight_ = true;
    last_frame_ = frame;
    return {.script = std::move(script)};
}

// An answer waits, or a batch large enough to make the page's task long.
bool DeliveryQueue::goes_without_frame() const {
    std::size_t bytes = 0;
    for (const auto& entry : entries_) {
        if (entry.answer) return true;
        bytes += entry.entry.size() + 1;
        if (bytes >= paced_bytes_) return true;
    }
    return false;
}

bool DeliveryQueue::delivered() {
    in_flight_ = false;
    if (entries_.empty() || wake_pending_) return false;
    wake_pending_ = true;
    return true;
}

}  // namespace brivet::host
