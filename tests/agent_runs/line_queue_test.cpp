/*
 * Feeds numbered lines into a LineQueue and compares what comes out as plain text. The queue holds
 * waiting lines within a line limit and a byte limit; when either is exceeded the oldest go, and a
 * notice takes their place at the next take. The tests cover order, both limits, the running count
 * and a line larger than the limit.
 */
#include "agent_runs/line_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivet::agent_runs {
namespace {

// Joins stream and text, so one comparison checks content, origin and order together.
std::vector<std::string> texts(const std::vector<OutputLine>& lines) {
    std::vector<std::string> found;
    for (const auto& line : lines) found.push_back(line.stream + ": " + line.text);
    return found;
}

void add_numbered(LineQueue& queue, int from, int to, const char* stream = "stdout") {
    for (int i = from; i <= to; ++i) queue.add(stream, std::to_string(i));
}

TEST(LineQueue, LinesWithinTheLimitsPassInOrderInBatches) {
    LineQueue queue({.lines = 10, .bytes = 1000});
    add_numbered(queue, 1, 3);
    queue.add("stderr", "warning");
    EXPECT_EQ(texts(queue.take(2)), (std::vector<std::string>{"stdout: 1", "stdout: 2"}));
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(texts(queue.take(10)), (std::vector<std::string>{"stdout: 3", "stderr: warning"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.take(10).empty());
}

TEST(LineQueue, TheOldestWaitingLinesGiveWayAndANoticeCountsThem) {
    struct Case {
        const char* what;
        LineQueue::Limits limits;
        std::vector<std::string> expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"by lines",
              {.lines = 3, .bytes = 1000},
              {"stdout: 1", "stdout: " + skipped_lines_notice(5), "stdout: 7", "stdout: 8", "stdout: 9"}},
             // Each line is one byte long here.
             {"by bytes",
              {.lines = 100, .bytes = 2},
              {"stdout: 1", "stdout: " + skipped_lines_notice(6), "stdout: 8", "stdout: 9"}},
         }) {
        SCOPED_TRACE(c.what);
        LineQueue queue(c.limits);
        add_numbered(queue, 1, 1);
        auto first = queue.take(1);
        add_numbered(queue, 2, 9);
        auto rest = queue.take(100);
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_EQ(texts(first), c.expected);
    }
}

TEST(LineQueue, SkippedCountsAddUpAcrossLinesThatWereSkippedInTurn) {
    LineQueue queue({.lines = 2, .bytes = 1000});
    add_numbered(queue, 1, 10);
    // Asking for one line returns two entries: the notice does not count towards the batch. Ten
    // lines at a limit of two make one notice of 8, not eight notices.
    EXPECT_EQ(texts(queue.take(1)), (std::vector<std::string>{"stdout: " + skipped_lines_notice(8), "stdout: 9"}));
    add_numbered(queue, 11, 11, "stderr");
    // No second notice: the count started again at zero once it was reported, and 10 and 11 fit
    // the limit together.
    EXPECT_EQ(texts(queue.take(5)), (std::vector<std::string>{"stdout: 10", "stderr: 11"}));
    EXPECT_EQ(skipped_lines_notice(1),
              "[Brivet skipped 1 line of this run's output: it arrived faster than the window can show it.]");
}

// Ten bytes exceed the limit of four even alone, but only the older "ab" gives way.
TEST(LineQueue, TheNewestLineStaysWhateverItsSize) {
    LineQueue queue({.lines = 10, .bytes = 4});
    queue.add("stdout", "ab");
    queue.add("stdout", std::string(10, 'x'));
    EXPECT_EQ(texts(queue.take(5)),
              (std::vector<std::string>{"stdout: " + skipped_lines_notice(1), "stdout: " + std::string(10, 'x')}));
}

}  // namespace
}  // namespace brivet::agent_runs
