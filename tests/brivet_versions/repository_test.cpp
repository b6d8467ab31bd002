/*
 * Checks how the store lays out, creates, inspects and tags the repositories of a scope, using
 * real directories and a real git. A repository lives at brivet-repositories/<scope
 * hash>/<Brivet>; it is prepared under a hidden name beside that place and then moved there. The
 * tests build damaged or foreign states by hand and check both the error sentence and that nothing
 * was created or replaced. Version tags come last: they are added where missing, and one on the
 * wrong commit stops the work.
 */
#include "brivet_versions/repository.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::mode_of;
using testing::write_text;

class VersionRepository : public testing::StoreTest {};

TEST_F(VersionRepository, ScopeDirectoriesAreDerivedNotCreatedAndNeverNameTheScope) {
    auto path = scope_root(scope).value();
    // Both roots end in the same hash under different parents, so the older store of a scope can
    // be found from the scope alone.
    EXPECT_EQ(path, home / "data/app.brivet.desktop/brivet-repositories" / scope_hash(scope).value());
    EXPECT_EQ(legacy_repository(scope).value(),
              home / "data/app.brivet.desktop/brivet-versions" / scope_hash(scope).value());
    EXPECT_FALSE(fs::exists(home / "data"));
    EXPECT_EQ(path.string().find("workspace-1"), std::string::npos);
    EXPECT_EQ(scope_root({"w", "", "o"}).error().sentence, "Invalid workspace identity.");
}

// The modes are checked at each level, from the directory shared by all scopes down to the
// repository.
TEST_F(VersionRepository, FirstSaveMakesPrivateDirectoriesAndLeavesNoStagingBehind) {
    auto record = first_save(brivet("ada"));
    auto repositories = home / "data/app.brivet.desktop/brivet-repositories";
    EXPECT_EQ(mode_of(repositories), 0700u);
    EXPECT_EQ(mode_of(root()), 0700u);
    EXPECT_EQ(mode_of(directory_of("ada")), 0700u);
    // Staging directories start with a dot, so one left behind would be listed here.
    EXPECT_TRUE(testing::hidden_entries(root()).empty());
    EXPECT_EQ(record.revision, git_in(directory_of("ada"), {"rev-parse", "HEAD"}).substr(0, 40));
    EXPECT_EQ(git_in(directory_of("ada"), {"tag", "--list"}), "v1.0.0\n");
    auto tag = git_in(directory_of("ada"), {"cat-file", "-p", "v1.0.0"});
    // For an annotated tag, cat-file prints the tag object, starting with the commit it points to.
    // A lightweight tag would print the commit itself, which starts with its tree.
    EXPECT_TRUE(tag.starts_with("object " + record.revision + "\ntype commit\ntag v1.0.0\n")) << tag;
    EXPECT_TRUE(tag.ends_with("\n\nBrivet ada configuration v1.0.0\n")) << tag;
}

// There are three outcomes: true for an intact repository, false where nothing exists, and an
// error for whatever stands at the path but cannot be used.
TEST_F(VersionRepository, ExistingProfileTellsIntactFromDamagedAndTouchesNothing) {
    first_save(brivet("good"));
    first_save(brivet("other"));
    fs::create_directories(root());

    // A link to a good repository.
    fs::create_directory_symlink(directory_of("good"), directory_of("linked"));
    EXPECT_EQ(existing_profile(git(), directory_of("linked"), "linked").error().sentence,
              "Brivet repository path is invalid.");
    // A linked work tree: ".git" is a file.
    write_text(directory_of("worktree") / ".git", "gitdir: /elsewhere\n");
    EXPECT_EQ(existing_profile(git(), directory_of("worktree"), "worktree").error().sentence,
              "Brivet repository must use a standalone Git directory.");
    // An empty directory, and a repository without a commit.
    fs::create_directories(directory_of("empty"));
    EXPECT_EQ(existing_profile(git(), directory_of("empty"), "empty").error().sentence,
              "Existing Brivet repository is incomplete; it was left untouched.");
    // The check must not set up a repository in the directory it finds.
    EXPECT_TRUE(fs::is_empty(directory_of("empty")));
    fs::create_directories(directory_of("unborn"));
    git_in(directory_of("unborn"), {"init", "--quiet"});
    EXPECT_EQ(existing_profile(git(), directory_of("unborn"), "unborn").error().sentence,
              "Existing Brivet repository is incomplete; it was left untouched.");
    // A repository that holds another Brivet under this one's file name.
    fs::rename(directory_of("other"), directory_of("impostor"));
    git_in(directory_of("impostor"), {"mv", filename("other"), filename("impostor")});
    git_in(directory_of("impostor"), {"commit", "--quiet", "-m", "rename"});
    EXPECT_EQ(existing_profile(git(), directory_of("impostor"), "impostor").error().sentence,
              "Existing Brivet repository identity does not match.");

    EXPECT_EQ(existing_profile(git(), directory_of("good"), "good"), true);
    EXPECT_EQ(existing_profile(git(), directory_of("absent"), "absent"), false);
}

// The repository's grandparent must be a real directory called brivet-repositories. A path of
// another shape is refused as invalid, and a link or a file in that place is refused too.
TEST_F(VersionRepository, ParentsThatAreLinksOrFilesAreRefused) {
    auto data = home / "data/app.brivet.desktop";
    auto repositories = data / "brivet-repositories";
    fs::create_directories(data);
    ::brivet::testing::TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), repositories);
    EXPECT_EQ(ensure_repository_parent(directory_of("a")).error().sentence,
              "Brivet repository parent path is invalid.");
    EXPECT_EQ(repository_parent_exists(directory_of("a")).error().sentence,
              "Brivet repository parent path is invalid.");
    // Neither call may create the scope's directory through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // Removes the link and not the directory it points to, which frees the name for a plain file.
    fs::remove(repositories);
    write_text(repositories, "a file");
    EXPECT_EQ(ensure_repository_parent(directory_of("a")).error().sentence,
              "Brivet repository parent path is invalid.");
    // Too short: the grandparent of this path is the root directory, and brivet-repositories is
    // only its parent.
    EXPECT_EQ(ensure_repository_parent("/brivet-repositories/x").error().sentence, "Invalid Brivet repository path.");
    EXPECT_EQ(ensure_repository_parent(data / "elsewhere/scope/brivet").error().sentence,
              "Invalid Brivet repository path.");
}

// 17 is EEXIST: creating the directory has to fail when it is already there, and no .git may
// appear inside it.
TEST_F(VersionRepository, InitializeRefusesAnExistingDirectory) {
    fs::create_directories(home / "plain/existing");
    auto made = initialize(git(), home / "plain/existing");
    EXPECT_EQ(made.error().sentence, "Could not create Brivet history: File exists (os error 17)");
    EXPECT_FALSE(fs::exists(home / "plain/existing/.git"));
}

TEST_F(VersionRepository, StagingNamesAreHiddenAndPublishingNeverReplaces) {
    auto staged = staging_path(directory_of("ada"), "save", "ada").value();
    auto name = staged.filename().string();
    // The name carries the purpose, the hash of the Brivet's ID and the process ID. A later sync
    // removes the stages of ended processes, so the form of the name matters beyond this test.
    std::string prefix = ".save-" + hash("ada") + "-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_GT(name.size(), prefix.size());
    EXPECT_EQ(staged.parent_path(), root());

    fs::create_directories(staged);
    // Purpose, hash and process are the same in both calls, so only the last part can keep the
    // names apart.
    EXPECT_NE(staging_path(directory_of("ada"), "save", "ada").value(), staged);
    // An empty directory is the telling case, because a plain rename would silently replace it.
    fs::create_directories(directory_of("ada"));
    EXPECT_EQ(publish_stage(staged, directory_of("ada"), "repository").error().sentence,
              "Brivet repository appeared while it was being staged.");
    fs::remove(directory_of("ada"));
    ASSERT_TRUE(publish_stage(staged, directory_of("ada"), "repository"));
    EXPECT_FALSE(fs::exists(staged));
    // The stage was moved away just above, so this fails with ENOENT, and the third argument
    // supplies the noun in the sentence.
    EXPECT_EQ(publish_stage(staged, directory_of("bob"), "migration").error().sentence,
              "Could not publish Brivet migration: No such file or directory (os error 2)");
}

// The first version is v1.0.0, so the nth has n - 1 as its last number. Both a save and
// ensure_tags go through the tags and stop at one on another commit.
TEST_F(VersionRepository, TagsAreAddedForEveryVersionAndForeignTagsStopTagging) {
    auto first = first_save(brivet("ada"));
    auto second = save(git(), directory_of("ada"), brivet("ada", {{"n", 2}}), first.revision, "Two").value();
    auto dir = directory_of("ada");
    git_in(dir, {"tag", "-d", "v1.0.1"});
    // A lightweight tag with the right name on the right commit is accepted as it is.
    git_in(dir, {"tag", "v1.0.1", second.revision});
    auto third = save(git(), dir, brivet("ada", {{"n", 3}}), second.revision, "Three").value();
    // With every version tagged, ensure_tags returns the newest revision.
    EXPECT_EQ(ensure_tags(git(), dir, "ada").value(), third.revision);
    // The object type tells the kinds apart: "tag" is an annotated tag made by the store, "commit"
    // the lightweight one made by hand, which was not replaced.
    EXPECT_EQ(git_in(dir, {"for-each-ref", "--format=%(refname:short) %(objecttype)", "refs/tags/"}),
              "v1.0.0 tag\nv1.0.1 commit\nv1.0.2 tag\n");

    // A hand-made tag for the next version on another commit blocks every later tag pass.
    git_in(dir, {"tag", "v1.0.3", first.revision});
    // The fourth version needs v1.0.3, which already points to the first. The commit is made
    // before the tag is checked, so a save can report this error and still have added to the
    // history.
    EXPECT_EQ(save(git(), dir, brivet("ada", {{"n", 4}}), third.revision, "Four").error().sentence,
              "Brivet version tag v1.0.3 points to a different commit.");
    EXPECT_EQ(ensure_tags(git(), dir, "ada").error().sentence,
              "Brivet version tag v1.0.3 points to a different commit.");
    // The commit itself stays.
    EXPECT_EQ(subjects("ada"), "Four\nThree\nTwo\nCreate\n");
}

}  // namespace
}  // namespace brivet::brivet_versions
