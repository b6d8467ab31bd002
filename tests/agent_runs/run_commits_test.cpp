/*
 * Drives git in repositories built under the fixture's project folder to pin how a run's work
 * becomes a release. A snapshot of the dirty paths lets a run's changes be told from earlier
 * edits; the chosen files are then committed and tagged one patch above the last release, and
 * `head_release` reads that tag back from HEAD. Expected values are exact git output, so names,
 * messages and order all matter.
 */
#include "agent_runs/run_commits.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agent_fixture.hpp"

namespace brivet::agent_runs {
namespace {

using testing::git;
using testing::make_repository;
using testing::write_file;
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// The first number reaches 18446744073709551615, the largest unsigned 64-bit value, and one more
// is refused rather than wrapped. A lone zero is a valid part, but a leading zero as in `v01.2.3`
// is not.
TEST(ReleaseVersionTest, OnlyPlainThreePartVersionsAreReleases) {
    EXPECT_EQ(release_version("v1.4.12"), (ReleaseVersion{1, 4, 12}));
    EXPECT_EQ(release_version("v0.0.0"), (ReleaseVersion{0, 0, 0}));
    EXPECT_EQ(release_version("v18446744073709551615.0.1"), (ReleaseVersion{18446744073709551615ull, 0, 1}));
    for (const char* refused : {"v1.2", "v1.2.3.4", "v01.2.3", "v1.2.3-rc1", "1.2.3", "V1.2.3", "v1..3", "v1.2.",
                                "v18446744073709551616.0.0", "v+1.2.3"}) {
        EXPECT_FALSE(release_version(refused)) << refused;
    }
}

class RunCommitsTest : public ::testing::Test {
protected:
    testing::AgentHome home;
    fs::path project = home.project;
};

TEST_F(RunCommitsTest, DirtyPathsAreExactWhateverCharactersTheyHold) {
    make_repository(project);
    write_file(project / "README.md", "changed\n");
    write_file(project / "it's \"quoted\".txt", "x");
    write_file(project / "caf\xC3\xA9 menu.txt", "x");
    write_file(project / "nested/dir/new file.txt", "x");
    write_file(project / "old.txt", "x");
    git(project, {"add", "old.txt"});
    git(project, {"commit", "-q", "-m", "old"});
    // `old.txt` is already committed, so git sees a staged rename with two names; only the new one
    // is expected in the list.
    git(project, {"mv", "old.txt", "renamed.txt"});
    auto dirty = repository_dirty_paths(project);
    std::sort(dirty.begin(), dirty.end());
    EXPECT_EQ(dirty, (Paths{"README.md", "caf\xC3\xA9 menu.txt", "it's \"quoted\".txt", "nested/dir/new file.txt",
                            "renamed.txt"}));
}

TEST_F(RunCommitsTest, ChangesSinceTheSnapshotLeaveOutWhatTheRunDidNotTouch) {
    make_repository(project);
    write_file(project / "before-untouched.txt", "x");
    write_file(project / "before-touched.txt", "x");
    write_file(project / "deleted-before.txt", "x");
    git(project, {"add", "-A"});
    git(project, {"commit", "-q", "-m", "more"});
    // Deleted before the snapshot and left alone afterwards, so it must not count as the run's
    // change.
    fs::remove(project / "deleted-before.txt");
    write_file(project / "before-untouched.txt", "edited before the run");
    write_file(project / "before-touched.txt", "edited before the run");
    auto snapshot = dirty_snapshot(project);

    // Modification times must differ from the snapshot's even on a coarse clock.
    auto later = fs::file_time_type::clock::now() + std::chrono::seconds(5);
    write_file(project / "before-touched.txt", "and by the run");
    fs::last_write_time(project / "before-touched.txt", later);
    write_file(project / "new.txt", "x");
    fs::remove(project / "README.md");
    // This list is compared unsorted, so `changes_since` has to return it in byte order, capitals
    // first. `before-touched.txt` was dirty already but counts because it was written again after
    // the snapshot.
    EXPECT_EQ(changes_since(project, snapshot), (Paths{"README.md", "before-touched.txt", "new.txt"}));
}

TEST_F(RunCommitsTest, ACommitTakesOnlyTheGivenFilesAndTagsTheNextPatch) {
    make_repository(project);
    git(project, {"tag", "v1.9.0"});
    git(project, {"tag", "v1.10.0"});
    // Versions rank by number, so 1.10.0 beats 1.9.0 although text order says otherwise. The
    // `-rc1` tag is no plain release and is passed over, which makes the next patch v1.10.1.
    git(project, {"tag", "v2.0.0-rc1"});
    write_file(project / "it's caf\xC3\xA9.txt", "x");
    write_file(project / "*.md", "a file named like a pattern");
    write_file(project / "staged-elsewhere.txt", "x");
    git(project, {"add", "staged-elsewhere.txt"});
    fs::remove(project / "README.md");

    auto summary = commit_changes(project, {"it's caf\xC3\xA9.txt", "*.md", "README.md"}, "Agent work");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary, "v1.10.1");
    EXPECT_EQ(
        git(project, {"-c", "core.quotePath=false", "show", "--name-status", "--format=%s%n%(trailers)", "v1.10.1"}),
        "Agent work\nBrivet-Version: v1.10.1\n\n\nA\t*.md\nD\tREADME.md\nA\tit's caf\xC3\xA9.txt");
    // The file staged beforehand must stay staged and uncommitted; position 0 makes it the first
    // status line.
    EXPECT_EQ(git(project, {"status", "--porcelain"}).find("A  staged-elsewhere.txt"), 0u);
    EXPECT_EQ(head_release(project).value(), "v1.10.1");
}

TEST_F(RunCommitsTest, EachRepositoryOfAWorkspaceGetsItsOwnCommitAndVersion) {
    make_repository(project / "app");
    make_repository(project / "desktop");
    git(project / "app", {"tag", "v0.4.6"});
    write_file(project / "desktop/index.html", "x");
    write_file(project / "app/app.json", "x");
    // Its folder begins with the letters `app`, so files must be matched to repositories by whole
    // path parts. Belonging to neither, it is left out without failing the call.
    write_file(project / "application/other.txt", "not in any repository");
    auto summary = commit_changes(project, {"app/app.json", "application/other.txt", "desktop/index.html"}, "Both");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary, "app: v0.4.7, desktop: v0.1.1");
    EXPECT_EQ(git(project / "desktop", {"show", "--name-only", "--format=", "HEAD"}), "index.html");
}

TEST_F(RunCommitsTest, CommitsFinishingTogetherGetConsecutiveVersions) {
    make_repository(project);
    write_file(project / "a.txt", "x");
    write_file(project / "b.txt", "x");
    std::string first, second;
    std::thread one([&] { first = commit_changes(project, {"a.txt"}, "a").value_or("failed"); });
    std::thread two([&] { second = commit_changes(project, {"b.txt"}, "b").value_or("failed"); });
    one.join();
    two.join();
    // Either thread may get the lower version, so the pair is sorted before comparing. A failed
    // commit leaves "failed" here and breaks the match.
    std::vector<std::string> versions = {first, second};
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, (Paths{"v0.1.1", "v0.1.2"}));
}

TEST_F(RunCommitsTest, GitFailuresAreReportedWithGitsOwnMessage) {
    make_repository(project);
    auto no_file = commit_changes(project, {"missing.txt"}, "nothing");
    ASSERT_FALSE(no_file);
    EXPECT_NE(no_file.error().find("missing.txt"), std::string::npos) << no_file.error();

    git(project, {"tag", "release-1"});
    EXPECT_EQ(head_release(project).error(), project.string() + " HEAD needs a version tag before deployment.");
    git(project, {"tag", "v1.2.3"});
    // HEAD now carries two version tags, and the higher one is the answer.
    git(project, {"tag", "v1.3.0"});
    EXPECT_EQ(head_release(project).value(), "v1.3.0");
}

}  // namespace
}  // namespace brivet::agent_runs
