#include "project_remote_sources/bounded_output.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/process_end.hpp"
#include "support/temp_dir.hpp"

namespace brivet::project_remote_sources {
namespace {

using namespace std::chrono_literals;

process::Command shell(const std::string& script) {
    process::Command command;
    command.argv = {"/bin/sh", "-c", script};
    return command;
}

constexpr std::string_view over_limit = "The project source exceeded its bounded export limit.";

TEST(BoundedOutputTest, OutputUpToTheCapIsReturnedAndOneByteMoreIsRefused) {
    auto exact = bounded_output(shell("head -c 4096 /dev/zero"), std::nullopt, 4096, 5s);
    ASSERT_TRUE(exact) << exact.error().sentence;
    EXPECT_EQ(*exact, std::string(4096, '\0'));

    auto over = bounded_output(shell("head -c 4097 /dev/zero"), std::nullopt, 4096, 5s);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().sentence, over_limit);
}

TEST(BoundedOutputTest, ScriptIsTheStandardInputElseNothing) {
    auto echoed = bounded_output(shell("cat"), "print('hello')\n", 1024, 5s);
    ASSERT_TRUE(echoed) << echoed.error().sentence;
    EXPECT_EQ(*echoed, "print('hello')\n");

    auto empty = bounded_output(shell("cat"), std::nullopt, 1024, 5s);
    ASSERT_TRUE(empty) << empty.error().sentence;
    EXPECT_EQ(*empty, "");
}

TEST(BoundedOutputTest, FailuresCarryTheLastDiagnosticLine) {
    const std::string prefix = "Could not read this linked session: ";
    struct Case {
        std::string script;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {"exit 1", prefix + "SSH or the source reader is unavailable."},
             {"echo partial; printf 'warming up\\nThe linked session is not available on this host.\\n' >&2; exit 1",
              prefix + "The linked session is not available on this host."},
             {"printf 'no newline\\r\\n' >&2; exit 3", prefix + "no newline"},
             {"printf '%0500d\\n' 7 >&2; exit 1", prefix + std::string(400, '0')},
             // Exactly the diagnostics cap is still read, as far as its first 2,048 bytes.
             {"printf 'first\\n' >&2; head -c 8180 /dev/zero | tr '\\0' x >&2; printf '\\nlast\\n' >&2; exit 1",
              prefix + std::string(400, 'x')},
             {"printf '\\377\\376\\n' >&2; exit 1", prefix + "SSH or the source reader is unavailable."},
             {"kill -9 $$", prefix + "SSH or the source reader is unavailable."},
         }) {
        SCOPED_TRACE(c.script);
        auto ran = bounded_output(shell(c.script), std::nullopt, 1024, 5s);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().sentence, c.sentence);
    }
}

TEST(BoundedOutputTest, TooMuchDiagnosticsStopsTheReader) {
    auto ran = bounded_output(shell("head -c 8193 /dev/zero >&2; sleep 30"), std::nullopt, 1024, 20s);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().sentence, over_limit);
}

TEST(BoundedOutputTest, TimeLimitKillsTheWholeProcessGroup) {
    testing::TempDir dir;
    auto pid_file = dir / "grandchild";
    auto ran = bounded_output(shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait"), std::nullopt, 1024, 1s);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().sentence,
              "The project source host did not respond in time. Its assignment and saved link remain intact.");
    pid_t grandchild = std::stoi(testing::read_file(pid_file));
    EXPECT_TRUE(testing::ends_soon(grandchild));
}

TEST(BoundedOutputTest, AProgramThatCannotStartIsReported) {
    process::Command command;
    command.argv = {"/nonexistent/reader"};
    auto ran = bounded_output(command, std::nullopt, 1024, 5s);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().sentence, "Could not start the project source reader.");
}

}  // namespace
}  // namespace brivet::project_remote_sources
