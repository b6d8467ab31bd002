#include "host/delivery_queue.hpp"

namespace brivet::host {

bool DeliveryQueue::push(PendingEntry entry) {
    entries_.push_back(std::move(entry));
    if (in_flight_ || wake_pending_) return false;
    wake_pending_ = true;
    return true;
}

DeliveryQueue::Step DeliveryQueue::take(std::uint64_t page, std::optional<std::int64_t> frame) {
    wake_pending_ = false;
    waiting_for_frame_ = false;
    if (in_flight_ || entries_.empty()) return {};
    if (frame && last_frame_ == frame && !large_batch_waiting()) {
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

bool DeliveryQueue::large_batch_waiting() const {
    std::size_t bytes = 0;
    for (const auto& entry : entries_) {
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
