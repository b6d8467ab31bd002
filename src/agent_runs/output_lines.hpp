#pragma once

// Splitting a child's output into lines as it arrives, and the capped copy
// of standard error that a supervised run keeps.

#include <cstddef>
#include <string>
#include <string_view>

namespace brivet::agent_runs {

// Feeds chunks of a stream; hands out each line without its "\n" or "\r\n".
// Only the unfinished line is kept between chunks.
class LineSplitter {
public:
    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& on_line) {
        while (!chunk.empty()) {
            auto end = chunk.find('\n');
            if (end == std::string_view::npos) {
                pending_.append(chunk);
                return;
            }
            pending_.append(chunk.substr(0, end));
            chunk.remove_prefix(end + 1);
            if (pending_.ends_with('\r')) pending_.pop_back();
            on_line(std::string_view(pending_));
            pending_.clear();
        }
    }

    // The last line, when the stream ended without a line break.
    template <class OnLine>
    void finish(OnLine&& on_line) {
        if (pending_.empty()) return;
        on_line(std::string_view(pending_));
        pending_.clear();
    }

private:
    std::string pending_;
};

// What of a line goes into a log that holds at most `budget` bytes in all:
// the line's first bytes and a "\n", the line that exhausts it cut.
class LogBudget {
public:
    explicit LogBudget(std::size_t budget) : left_(budget) {}

    // The part of the line to write (the caller adds "\n"), or nothing once spent.
    bool take(std::string_view line, std::string_view& part) {
        if (left_ == 0) return false;
        part = line.substr(0, left_ - 1);
        left_ -= part.size() + 1;
        return true;
    }

private:
    std::size_t left_;
};

}  // namespace brivet::agent_runs
