// What a save or a first save killed half-way leaves in the store, and how
// the store carries on from it.

#include <gtest/gtest.h>
#include <unistd.h>

#include "brivet_versions/store.hpp"
#include "brivet_versions/sync.hpp"
#include "store_fixture.hpp"
#include "support/dead_process.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::read_text;
using testing::write_text;

class VersionRecovery : public testing::StoreTest {};

TEST_F(VersionRecovery, GitLockFilesLeftByAKilledSaveAreRemovedAndTheSaveGoesThrough) {
    // Where git keeps a lock while a save runs: the index, HEAD, the branch,
    // and the tag the save is about to make.
    const std::vector<std::string> locks = {"index.lock", "HEAD.lock", "BRANCH.lock", "refs/tags/v1.0.1.lock"};
    for (std::size_t i = 0; i < locks.size(); ++i) {
        const std::string& lock = locks[i];
        SCOPED_TRACE(lock);
        const std::string id = "brivet-" + std::to_string(i);
        auto first = first_save(brivet(id));
        auto git_directory = directory_of(id) / ".git";
        std::string branch = read_text(git_directory / "HEAD").substr(5);
        branch.pop_back();  // "ref: refs/heads/<name>\n"
        auto left = git_directory / (lock == "BRANCH.lock" ? branch + ".lock" : lock);
        write_text(left, "");

        auto saved = save(git(), directory_of(id), brivet(id, {{"n", 2}}), first.revision, "Two");
        ASSERT_TRUE(saved) << saved.error().sentence;
        EXPECT_FALSE(fs::exists(left));
        auto history = versions(git(), directory_of(id), id).value();
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[0].commit, saved->revision);
        EXPECT_EQ(testing::git_in(directory_of(id), {"tag", "--list"}), "v1.0.0\nv1.0.1\n");
    }
}

TEST_F(VersionRecovery, SyncRemovesStagingDirectoriesOfEndedProcessesOnly) {
    first_save(brivet("ada"));
    const pid_t ended = ::brivet::testing::pid_of_an_ended_process();
    const ::brivet::testing::LaterProcess successor;
    const std::string ada = hash("ada");
    auto leftover = [&](const std::string& purpose, pid_t pid) {
        auto path = root() / ("." + purpose + "-" + ada + "-" + std::to_string(pid) + "-1700000000000000000");
        write_text(path / ".git" / "HEAD", "ref: refs/heads/master\n");
        return path;
    };
    const auto removed = {leftover("save", ended), leftover("migration", ended),
                          // Its maker's id now belongs to a process started after the stage was last changed.
                          ::brivet::testing::changed_an_hour_ago(leftover("save", successor.pid()))};
    const auto kept = {leftover("migration", successor.pid()), leftover("save", ::getpid()),
                       leftover("save", ::getppid()),
                       // Not a staging name of the store's: never touched.
                       root() / ("." + ada), root() / (".save-" + ada + "-" + std::to_string(ended)),
                       root() / (".save-short-" + std::to_string(ended) + "-1")};
    for (const auto& path : kept) fs::create_directories(path);

    auto records = repositories.locked([&](const Git& git) { return sync(git, root(), legacy(), {}); });
    ASSERT_TRUE(records && *records) << (*records).error().sentence;
    EXPECT_EQ((*records)->size(), 1u);
    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace brivet::brivet_versions
