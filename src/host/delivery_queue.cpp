#include "host/delivery_queue.hpp"

namespace brivet::host {

bool DeliveryQueue::push(PendingEntry entry) {
    bool answer = entry.answer;
    entries_.push_back(std::move(entry));
    if (!may_go()) return false;
    // An answer does not wait for the frame the queue waits for.
    if (wake_pending_ && !(answer && waiting_for_frame_)) return false;
    wake_pending_ = true;
    return true;
}

DeliveryQueue::Step DeliveryQueue::take(std::uint64_t page, std::optional<std::int64_t> frame) {
    wake_pending_ = false;
    waiting_for_frame_ = false;
    if (!may_go()) return {};
    if (frame && last_frame_ == frame && !goes_without_frame()) {
        wake_pending_ = true;
        waiting_for_frame_ = true;
        return {.wait_for_frame = true};
    }
    auto script = take_delivery_script(entries_, page, script_bytes_);
    if (!script) return {};
    if (in_flight_page_ != page) in_flight_ = 0;
    in_flight_page_ = page;
    ++in_flight_;
    last_frame_ = frame;
    // The next piece of an answer goes too, in a turn of its own, so the
    // window's thread hands on one script at a time.
    wake_pending_ = may_go();
    return {.script = std::move(script), .take_again = wake_pending_};
}

// Nothing in the page, or only a few scripts and the next is the next piece of an answer.
bool DeliveryQueue::may_go() const {
    if (entries_.empty()) return false;
    return in_flight_ == 0 || (entries_.front().follows && in_flight_ < answer_scripts_);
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

bool DeliveryQueue::delivered(std::optional<std::uint64_t> page) {
    if (page.value_or(in_flight_page_) != in_flight_page_ || in_flight_ == 0) return false;
    --in_flight_;
    if (!may_go() || wake_pending_) return false;
    wake_pending_ = true;
    return true;
}

}  // namespace brivet::host
