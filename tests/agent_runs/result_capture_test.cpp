/*
 * Passes single output lines of an agent to capture_terminal_result and reads back the file behind
 * the descriptor. A line that ends a run replaces the file's content with a small JSON object of
 * three fields; other lines succeed without touching it. Failure is reported only when the file
 * cannot be written.
 */
#include "agent_runs/result_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::agent_runs {
namespace {

using testing::read_file;

// The descriptor stays open for the whole test and is written through, while captured() reads the
// same file by its path. The destructor closes it before the folder member is removed.
class ResultCaptureTest : public ::testing::Test {
protected:
    ResultCaptureTest() { fd = ::open((dir / "result.json").c_str(), O_RDWR | O_CREAT, 0600); }
    ~ResultCaptureTest() override { ::close(fd); }
    std::string captured() { return read_file(dir / "result.json"); }

    testing::TempDir dir;
    int fd = -1;
};

TEST_F(ResultCaptureTest, TerminalEventsAreReducedToThreeFields) {
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    // All cases write to one file, so each also has to replace the one before. Without an is_error
    // field the subtype decides: `error_max_turns` gives true, `success` gives false. Joined
    // errors each end in a line break, the last one too.
    for (const auto& c : std::initializer_list<Case>{
             {"success", R"({"type":"result","subtype":"success","is_error":false,"result":"All done.","cost":1})",
              R"({"is_error":false,"subtype":"success","result":"All done."})"},
             {"errors joined", R"({"type":"result","is_error":true,"errors":["first","second"]})",
              "{\"is_error\":true,\"subtype\":\"\",\"result\":\"first\\nsecond\\n\"}"},
             {"error subtype without text", R"({"type":"result","subtype":"error_max_turns","result":"  "})",
              R"({"is_error":true,"subtype":"error_max_turns","result":"Claude ended with error_max_turns."})"},
             {"error without subtype", R"({"type":"result","is_error":true})",
              R"({"is_error":true,"subtype":"","result":"Claude ended with an error."})"},
             {"untrimmed result kept", R"({"type":"result","subtype":"success","result":" spaced "})",
              R"({"is_error":false,"subtype":"success","result":" spaced "})"},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(capture_terminal_result(fd, c.line));
        EXPECT_EQ(captured(), c.expected);
    }
}

TEST_F(ResultCaptureTest, OtherLinesLeaveTheFileAlone) {
    ASSERT_TRUE(capture_terminal_result(fd, R"({"type":"result","subtype":"success","result":"kept"})"));
    std::string kept = captured();
    // Ignored lines are not errors, so the call still returns success. Among them are a success
    // with only blanks as its result, and results whose outcome can't be told because the flag is
    // missing or not a boolean.
    for (const char* line : {
             R"({"type":"assistant","message":{"content":[]}})",
             R"({"type":"result","subtype":"success","is_error":false,"result":"   "})",
             R"({"type":"result","result":"no flag, no subtype"})",
             R"({"type":"result","is_error":"yes","result":"wrong type"})",
             R"(["type","result"])",
             "not json at all",
         }) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(capture_terminal_result(fd, line));
        EXPECT_EQ(captured(), kept);
    }
}

TEST_F(ResultCaptureTest, LongTextsAreCutAtCharacterBoundaries) {
    // 8,191 ASCII bytes and then a two-byte character: the character does not fit.
    std::string text(8191, 'a');
    // Keeping only the first byte of this character would leave invalid UTF-8 in the file.
    text += "\xC3\xA9";
    text += std::string(1000, 'b');
    // The same edge for the subtype: 127 bytes and a two-byte character make 129, so the character
    // is dropped whole and 127 remain.
    std::string subtype = std::string(127, 's') + "\xC3\xA9";
    std::string line = R"({"type":"result","is_error":false,"subtype":")" + subtype + R"(","result":")" + text + "\"}";
    ASSERT_TRUE(capture_terminal_result(fd, line));
    EXPECT_EQ(captured(), R"({"is_error":false,"subtype":")" + std::string(127, 's') + R"(","result":")" +
                              std::string(8191, 'a') + "\"}");
}

// The order matters: a shorter text written over a longer one would leave the old tail behind the
// closing brace unless the file is truncated.
TEST_F(ResultCaptureTest, ALaterTerminalEventReplacesAnEarlierLongerOne) {
    ASSERT_TRUE(
        capture_terminal_result(fd, R"({"type":"result","subtype":"success","result":"a much longer first text"})"));
    ASSERT_TRUE(capture_terminal_result(fd, R"({"type":"result","subtype":"success","result":"short"})"));
    EXPECT_EQ(captured(), R"({"is_error":false,"subtype":"success","result":"short"})");
}

TEST_F(ResultCaptureTest, AWriteFailureIsReported) {
    // A second descriptor on the same file without write access, so the system refuses to truncate
    // it. The error names that step, which comes before any writing.
    int read_only = ::open((dir / "result.json").c_str(), O_RDONLY);
    auto captured_result = capture_terminal_result(read_only, R"({"type":"result","subtype":"success","result":"x"})");
    ::close(read_only);
    ASSERT_FALSE(captured_result);
    EXPECT_NE(captured_result.error().find("truncate"), std::string::npos);
}

}  // namespace
}  // namespace brivet::agent_runs
