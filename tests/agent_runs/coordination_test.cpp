#include "agent_runs/coordination.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_runs/agent_protocol.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::agent_runs {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

class CoordinationTest : public ::testing::Test {
protected:
    fs::path root() const { return dir.path(); }
    fs::path agents(const std::string& rest = "") const { return agents_dir(root()) / rest; }

    testing::TempDir dir;
};

TEST_F(CoordinationTest, PreparingARunWritesTheSharedFilesAndTheSeededPlan) {
    write_file(agents(".gitignore"), "someone's edit\n");
    write_file(agents("control/run-1.stop"), "left over");
    ASSERT_TRUE(prepare_agent_run(root(), "run-1", "# Plan\nstatus: planned\n"));
    EXPECT_EQ(read_file(agents(".gitignore")), "active/\nhistory/\nmessages/\ncontrol/\n");
    EXPECT_EQ(read_file(agents("PROTOCOL.md")), agent_protocol);
    EXPECT_EQ(read_file(agents("active/run-1.md")), "# Plan\nstatus: planned\n");
    EXPECT_TRUE(fs::is_directory(agents("messages/run-1")));
    EXPECT_TRUE(fs::is_directory(agents("history")));
    EXPECT_EQ(read_file(agents("control/run-1.stop")), "left over");
}

TEST_F(CoordinationTest, SymbolicLinksInTheCoordinationFolderAreRefused) {
    testing::TempDir elsewhere;
    struct Case {
        const char* planted;  // replaced by a link to `elsewhere`
    };
    for (const auto& c : std::initializer_list<Case>{
             {".brivet"}, {".brivet/agents"}, {".brivet/agents/active"}, {".brivet/agents/PROTOCOL.md"}}) {
        SCOPED_TRACE(c.planted);
        fs::remove_all(root() / ".brivet");
        fs::create_directories((root() / c.planted).parent_path());
        fs::create_symlink(elsewhere.path(), root() / c.planted);
        auto prepared = prepare_agent_run(root(), "run-1", "plan");
        ASSERT_FALSE(prepared);
        EXPECT_NE(prepared.error().sentence.find("symbolic link"), std::string::npos) << prepared.error().sentence;
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
    // Steering notes and stop requests refuse a linked inbox or control folder too.
    fs::remove_all(root() / ".brivet");
    fs::create_directories(agents("messages"));
    fs::create_symlink(elsewhere.path(), agents("messages/run-1"));
    fs::create_symlink(elsewhere.path(), agents("control"));
    EXPECT_FALSE(write_steering_note(root(), "run-1", "note"));
    EXPECT_FALSE(write_stop_request(root(), "run-1", "stop"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(CoordinationTest, StopRequestsAreReadAsTrimmedReasons) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no stop file
        std::optional<std::string> reason;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"no stop file", std::nullopt, std::nullopt},
             {"reason with spaces and a newline", "  conflicts with run-2 \n", "conflicts with run-2"},
             {"only white space", " \n\t", "stop requested"},
             {"empty", "", "stop requested"},
             {"not UTF-8", "bad \xFF byte", "stop requested"},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root() / ".brivet");
        if (c.content) write_file(agents("control/run-1.stop"), *c.content);
        EXPECT_EQ(stop_requested(root(), "run-1"), c.reason);
    }
}

TEST_F(CoordinationTest, AStopFileThatIsNoRegularFileStopsWithoutBeingFollowed) {
    testing::TempDir elsewhere;
    write_file(elsewhere / "secret", "do not read me");
    fs::create_directories(agents("control"));
    fs::create_symlink(elsewhere / "secret", agents("control/linked.stop"));
    ASSERT_EQ(::mkfifo(agents("control/fifo.stop").c_str(), 0600), 0);
    EXPECT_EQ(stop_requested(root(), "linked"), "stop requested");
    EXPECT_EQ(stop_requested(root(), "fifo"), "stop requested");  // returns at once: no writer needed
}

TEST_F(CoordinationTest, FinishingFilesTheRunIntoHistoryAndClearsItsFiles) {
    struct Case {
        const char* name;
        const char* outcome;
        std::optional<int> code;
        std::optional<std::string> stop_reason;
        const char* result;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"failed", "failed", 1, std::nullopt, "- status: failed\n- exit code: 1\n"},
             {"stopped", "stopped", std::nullopt, "conflicts with run-2",
              "- status: stopped\n- exit code: none\n- stopped because: conflicts with run-2\n"},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prepare_agent_run(root(), "run-1", "plan\n"));
        write_file(agents("messages/run-1/note.md"), "note");
        write_file(agents("control/run-1.stop"), "stop");
        finish_agent_run(root(), "run-1", c.outcome, c.code, c.stop_reason);
        EXPECT_EQ(read_file(agents("history/run-1.md")), std::string("plan\n\n\n## Panel result\n\n") + c.result);
        EXPECT_FALSE(fs::exists(agents("active/run-1.md")));
        EXPECT_FALSE(fs::exists(agents("messages/run-1")));
        EXPECT_FALSE(fs::exists(agents("control/run-1.stop")));
    }
}

TEST_F(CoordinationTest, ARunWhoseActiveFileIsGoneLeavesNoHistoryButIsCleared) {
    ASSERT_TRUE(prepare_agent_run(root(), "run-1", "plan"));
    fs::remove(agents("active/run-1.md"));
    write_file(agents("control/run-1.stop"), "stop");
    finish_agent_run(root(), "run-1", "done", 0, std::nullopt);
    EXPECT_FALSE(fs::exists(agents("history/run-1.md")));
    EXPECT_FALSE(fs::exists(agents("messages/run-1")));
    EXPECT_FALSE(fs::exists(agents("control/run-1.stop")));
}

TEST_F(CoordinationTest, SteeringNotesKeepTheMessageAndNeverOverwriteEachOther) {
    ASSERT_TRUE(write_steering_note(root(), "run-1", "  use the new API  "));
    ASSERT_TRUE(write_steering_note(root(), "run-1", "second"));
    std::vector<std::string> notes;
    for (const auto& entry : fs::directory_iterator(agents("messages/run-1"))) notes.push_back(read_file(entry.path()));
    std::sort(notes.begin(), notes.end());
    const std::string heading =
        "# User steering message\n\nThis is additional guidance from the user for your current task. Incorporate it "
        "into your ongoing work.\n\n";
    EXPECT_EQ(notes, (std::vector<std::string>{heading + "  use the new API  \n", heading + "second\n"}));
}

TEST_F(CoordinationTest, AStopRequestReplacesTheEarlierOneUntrimmed) {
    ASSERT_TRUE(write_stop_request(root(), "run-1", "first reason"));
    ASSERT_TRUE(write_stop_request(root(), "run-1", " later "));
    EXPECT_EQ(read_file(agents("control/run-1.stop")), " later ");
}

}  // namespace
}  // namespace brivet::agent_runs
