/*
 * Buffers output between the threads that add lines and the one that takes them, under a single
 * mutex. Both ends keep bytes_ equal to the text held in waiting_, which the limits are checked
 * against. Dropped lines survive as a count on their successor, which take turns into a notice.
 */
#include "agent_runs/line_queue.hpp"

namespace brivet::agent_runs {

void LineQueue::add(std::string_view stream, std::string text) {
    std::lock_guard lock(mutex_);
    bytes_ += text.size();
    waiting_.push_back({{std::string(stream), std::move(text)}, 0});
    // The oldest give way, never the newest; the count they leave behind
    // travels with the line after them.
    while (waiting_.size() > 1 && (waiting_.size() > limits_.lines || bytes_ > limits_.bytes)) {
        // The dropped line hands on its own count plus itself. With a limit of two lines, adding
        // a, b, c, d drops a, leaving b with 1, then drops b, leaving c with 2. Keeping at least
        // one line means there is a successor to carry the count, even when a single line exceeds
        // the byte limit.
        std::size_t skipped = waiting_.front().skipped_before + 1;
        bytes_ -= waiting_.front().line.text.size();
        waiting_.pop_front();
        waiting_.front().skipped_before += skipped;
    }
}

std::vector<OutputLine> LineQueue::take(std::size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<OutputLine> batch;
    while (count > 0 && !waiting_.empty()) {
        Waiting& next = waiting_.front();
        if (next.skipped_before > 0) batch.push_back({next.line.stream, skipped_lines_notice(next.skipped_before)});
        // The size must be read before the move below empties the text, or bytes_ would drift
        // upwards.
        bytes_ -= next.line.text.size();
        batch.push_back(std::move(next.line));
        waiting_.pop_front();
        --count;
    }
    return batch;
}

bool LineQueue::empty() const {
    std::lock_guard lock(mutex_);
    return waiting_.empty();
}

std::string skipped_lines_notice(std::size_t count) {
    return "[Brivet skipped " + std::to_string(count) + (count == 1 ? " line" : " lines") +
           " of this run's output: it arrived faster than the window can show it.]";
}

}  // namespace brivet::agent_runs
