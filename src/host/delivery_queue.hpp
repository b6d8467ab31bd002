#pragma once

// When the outbox hands the page its next delivery script, free of GTK and
// WebKit so it can be tested on its own. The rules: messages go in the order
// they were queued; one script is in the page at a time; and a script that is
// small waits for the window's next frame if one already went in this one,
// gathering what arrives meanwhile. A steady stream of messages then costs
// the page one task per frame instead of one after every round trip; a
// backlog still goes back to back, since a batch grown larger would make the
// page's task long, and waiting for frames the page draws slowly would
// leave it behind. An answer never waits for a frame: a call waits for it,
// and the page may make the next call only once it has it. For the same
// reason the pieces of a long answer go while the one before is still in the
// page, a few at a time: the page then reads one while the next is on its
// way, instead of waiting for each after the last was read. Not
// synchronised: the outbox calls it under its own lock.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "host/page_messages.hpp"

namespace brivet::host {

class DeliveryQueue {
public:
    // What the window's thread does after take().
    struct Step {
        std::optional<std::string> script;  // run it in the page, then call delivered()
        bool wait_for_frame = false;        // call take() again in the window's next frame
        bool take_again = false;            // call take() again in a later turn: the next may go too
    };

    // A script waits for the next frame only while less than `paced_bytes`
    // and no answer waits: a larger batch would make the page's task long.
    // The next piece of an answer may go while fewer than `answer_scripts`
    // are in the page.
    explicit DeliveryQueue(std::size_t script_bytes = delivery_script_bytes, std::size_t paced_bytes = 64 * 1024,
                           std::size_t answer_scripts = 2)
        : script_bytes_(script_bytes), paced_bytes_(paced_bytes), answer_scripts_(answer_scripts) {}

    // Queues an entry. True when the window's thread must be woken to deliver
    // it: nothing else is pending that would take it along soon enough.
    bool push(PendingEntry entry);
    // True while something is queued, in the page, or about to be taken: a
    // message sent apart from the queue then would overtake it.
    bool busy() const { return !entries_.empty() || in_flight_ > 0 || wake_pending_; }
    // True between a take() that said to wait for the next frame and the next take().
    bool waiting_for_frame() const { return waiting_for_frame_; }

    // Window thread, when woken: the next script for `page`, or the word to
    // wait for the next frame because one already went in this one and the
    // next would be small. `frame`
    // is the window's frame counter, nothing while it draws no frames (not
    // shown): then nothing is paced, so a hidden window still gets its
    // messages.
    Step take(std::uint64_t page, std::optional<std::int64_t> frame);

    // Window thread: the page has run a script of `page` (or failed to, or
    // went away); nothing for the page of the last script taken. True when
    // the caller should take() again.
    bool delivered(std::optional<std::uint64_t> page = std::nullopt);

    // Window thread: a new page committed; a script of the old one may never report back.
    void page_changed(std::optional<std::uint64_t> page = std::nullopt) {
        last_frame_.reset();
        in_flight_ = 0;
        if (page) in_flight_page_ = *page;
        wake_pending_ = false;
        waiting_for_frame_ = false;
    }

private:
    bool may_go() const;
    bool goes_without_frame() const;

    std::deque<PendingEntry> entries_;
    std::size_t script_bytes_;
    std::size_t paced_bytes_;
    std::size_t answer_scripts_;
    std::optional<std::int64_t> last_frame_;
    std::size_t in_flight_ = 0;  // scripts of the current page not yet reported back
    std::uint64_t in_flight_page_ = 0;
    bool wake_pending_ = false;  // a wake-up task or a frame callback is on its way
    bool waiting_for_frame_ = false;
};

}  // namespace brivet::host
