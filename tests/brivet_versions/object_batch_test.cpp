#include "brivet_versions/object_batch.hpp"

#include <gtest/gtest.h>

#include "brivet_versions/git_objects.hpp"
#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::brivet;
using testing::git_in;
using testing::write_text;

using Clock = std::chrono::steady_clock;

class VersionObjects : public testing::StoreTest {};

TEST_F(VersionObjects, OneGitAnswersObjectAfterObjectAndAMissingOneLeavesItUsable) {
    auto record = first_save(brivet("ada"));
    auto batch = ObjectBatch::open(git(), directory_of("ada"), Clock::now() + std::chrono::minutes(1));
    ASSERT_TRUE(batch);

    auto commit = batch->read(record.revision);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->type, "commit");
    auto links = commit_links(commit->content);
    ASSERT_TRUE(links);
    EXPECT_TRUE(links->parents.empty());

    EXPECT_FALSE(batch->read(std::string(40, '0')));
    EXPECT_FALSE(batch->read("HEAD"));  // only object ids are asked for

    auto tree = batch->read(links->tree);
    ASSERT_TRUE(tree);
    auto entries = tree_entries(tree->content);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, filename("ada"));
    EXPECT_EQ((*entries)[0].mode, "100644");
    auto blob = batch->read((*entries)[0].id);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->content, git_in(directory_of("ada"), {"show", "HEAD:" + filename("ada")}));

    auto tag = batch->read(git_in(directory_of("ada"), {"rev-parse", "v1.0.0"}).substr(0, 40));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tagged_object(tag->content), record.revision);
}

TEST_F(VersionObjects, AGitThatStopsAnsweringIsGivenUpAtTheDeadline) {
    auto bin = home / "silent-bin";
    write_text(bin / "git", "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    auto batch = ObjectBatch::open(Git(bin.string()), home.dir.path(), Clock::now() + std::chrono::milliseconds(200));
    ASSERT_TRUE(batch);
    EXPECT_FALSE(batch->read(std::string(40, 'a')));
    EXPECT_FALSE(batch->read(std::string(40, 'b')));
}  // and the silent git is stopped, or this test never ends

TEST(VersionGitObjects, DamagedObjectsAreRefused) {
    const std::string id(20, '\x11');
    EXPECT_EQ(tree_entries("100644 a.json" + std::string(1, '\0') + id + "40000 dir" + std::string(1, '\0') + id),
              (std::vector<TreeEntry>{{"100644", "a.json", std::string(40, '1')}, {"40000", "dir", std::string(40, '1')}}));
    for (const std::string& tree : {"100644 a.json" + std::string(1, '\0') + id.substr(1),
                                    "100644 a.json" + id,
                                    " a.json" + std::string(1, '\0') + id,
                                    "100644 " + std::string(1, '\0') + id,
                                    "10064x a.json" + std::string(1, '\0') + id}) {
        EXPECT_FALSE(tree_entries(tree)) << tree.size();
    }
    const std::string tree_line = "tree " + std::string(40, 'a') + "\n";
    EXPECT_EQ(commit_links(tree_line + "parent " + std::string(40, 'b') + "\nauthor x\n")->parents,
              std::vector<std::string>{std::string(40, 'b')});
    for (const std::string& commit : {"tree " + std::string(39, 'a') + "\n", "author x\n" + tree_line,
                                      tree_line + "parent " + std::string(40, 'B') + "\n", tree_line.substr(0, 45)}) {
        EXPECT_FALSE(commit_links(commit)) << commit;
    }
    EXPECT_FALSE(tagged_object("type commit\nobject " + std::string(40, 'a') + "\n"));
}

}  // namespace
}  // namespace brivet::brivet_versions
