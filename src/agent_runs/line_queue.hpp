#pragma once

// A run's output lines on their way to the page. The readers add every line
// as it comes; the supervisor hands them on in paced batches. A run that
// writes faster than the page can follow loses its oldest waiting lines, not
// its newest: what is held stays bounded, the end of the output (where a
// result or an error stands) always arrives, and a notice in place of the
// lines that were skipped says how many there were.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brivet::agent_runs {

struct OutputLine {
    std::string stream;  // "stdout" or "stderr"
    std::string text;
};

class LineQueue {
public:
    // What may wait at once: lines, and bytes of their text.
    struct Limits {
        std::size_t lines = 10'000;
        std::size_t bytes = 8 * 1024 * 1024;
    };

    LineQueue() = default;
    explicit LineQueue(Limits limits) : limits_(limits) {}

    // Any thread.
    void add(std::string_view stream, std::string text);

    // Up to `count` lines, oldest first, a notice standing before the first
    // line that follows skipped ones (so a batch may hold one more).
    std::vector<OutputLine> take(std::size_t count);

    bool empty() const;

private:
    struct Waiting {
        OutputLine line;
        std::size_t skipped_before = 0;
    };

    Limits limits_;
    mutable std::mutex mutex_;
    std::deque<Waiting> waiting_;
    std::size_t bytes_ = 0;
};

// The notice that stands for `count` skipped lines.
std::string skipped_lines_notice(std::size_t count);

}  // namespace brivet::agent_runs
