/*
 * Checks two steps in handling a run's output: LineSplitter turns chunks of arbitrary size into
 * lines, and LogBudget limits how many bytes of those lines are kept.
 */
#include "agent_runs/output_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivet::agent_runs {
namespace {

// finish() has to follow the last chunk: it delivers a final line that had no line break. Lines
// arrive as views and are copied, since the splitter is gone when this returns.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& chunk : chunks) splitter.feed(chunk, collect);
    splitter.finish(collect);
    return lines;
}

TEST(LineSplitterTest, LinesAreSplitWhereverTheChunksBreak) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        Lines chunks;
        Lines lines;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"crlf and blanks kept for the caller", {"\n\n   \nhello\r\n"}, {"", "", "   ", "hello"}},
             {"a line across chunks", {"hel", "lo wor", "ld\nnext\n"}, {"hello world", "next"}},
             {"cr and lf in different chunks", {"one\r", "\ntwo\n"}, {"one", "two"}},
             {"last line without a break", {"first\nlast"}, {"first", "last"}},
             {"a lone cr stays inside the line", {"a\rb\n"}, {"a\rb"}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.chunks), c.lines);
    }
}

// take() answers true for a line that is cut, with the part to keep, and false once nothing is
// left. Every kept line is charged one byte more than its text, for the line break.
TEST(LogBudgetTest, TheLineThatExhaustsTheBudgetIsCutAndLaterLinesAreDropped) {
    LogBudget budget(65536);
    std::string_view part;
    std::string long_line(70000, 'x');
    ASSERT_TRUE(budget.take(long_line, part));
    EXPECT_EQ(part.size(), 65535u);  // plus the "\n": the whole budget
    EXPECT_FALSE(budget.take("later", part));

    LogBudget small(10);
    ASSERT_TRUE(small.take("abc", part));
    EXPECT_EQ(part, "abc");
    ASSERT_TRUE(small.take("defghijk", part));
    EXPECT_EQ(part, "defgh");  // 4 bytes used, 6 left: five and the "\n"
    EXPECT_FALSE(small.take("x", part));
}

}  // namespace
}  // namespace brivet::agent_runs
