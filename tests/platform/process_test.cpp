#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace brivet::process {
namespace {

Command shell(std::string script) { return Command{{"/bin/sh", "-c", std::move(script)}}; }

TEST(RunCaptured, CollectsBothStreamsTheExitCodeAndStdin) {
    CaptureLimits limits;
    limits.input = "from stdin";
    auto result = run_captured(shell("cat; echo err >&2; exit 3"), limits);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->out, "from stdin");
    EXPECT_EQ(result->err, "err\n");
    EXPECT_EQ(result->status.code, 3);
    EXPECT_FALSE(result->timed_out);
}

TEST(RunCaptured, UsesTheGivenEnvironmentAndDirectory) {
    Command command = shell("printf '%s %s' \"$ONLY\" \"$(pwd)\"; test -z \"$HOME\"");
    command.env = std::vector<std::string>{"ONLY=this"};
    command.cwd = "/";
    auto result = run_captured(command);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->out, "this /");
    EXPECT_TRUE(result->status.success());
}

TEST(RunCaptured, KillsTheWholeGroupOnTimeOut) {
    CaptureLimits limits;
    limits.timeout = std::chrono::milliseconds(200);
    auto started = std::chrono::steady_clock::now();
    auto result = run_captured(shell("sleep 30 & sleep 30"), limits);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->timed_out);
    EXPECT_EQ(result->status.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(RunCaptured, CapsOutputButDrainsTheRest) {
    CaptureLimits limits;
    limits.max_output = 10;
    auto result = run_captured(shell("head -c 100000 /dev/zero | tr '\\0' x"), limits);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->out, std::string(10, 'x'));
    EXPECT_TRUE(result->truncated);
    EXPECT_TRUE(result->status.success());
}

TEST(Spawn, AMissingProgramIsAnError) {
    auto child = spawn(Command{{"/nonexistent/program"}});
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find("/nonexistent/program"), std::string::npos);
}

}  // namespace
}  // namespace brivet::process
