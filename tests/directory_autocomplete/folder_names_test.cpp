/*
 * Checks the folder listing against real trees on disk. Apart from the skip-list test, which calls
 * excluded directly, each test builds a tree under a TempDir, runs directory_names on it and
 * compares the relative paths or the error sentence that comes back. The trees are sized just past
 * the limits on depth, on paths and on entries read, so the result shows where the walk stops.
 * Siblings come in whatever order the filesystem yields them, so tests with several siblings sort
 * first or compare by position.
 */
#include "directory_autocomplete/folder_names.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::directory_autocomplete {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using Paths = std::vector<std::string>;

// An error is recorded without ending the test and turns into an empty list, so a caller that
// indexes the result has to assert its size first.
Paths listed(const fs::path& root) {
    auto names = directory_names(root);
    if (!names) ADD_FAILURE() << names.error().sentence;
    return names.value_or(Paths{});
}

// Empty files, made with as few system calls as possible: trees of tens of
// thousands of entries stay cheap.
void make_files(const fs::path& folder, std::size_t count, const std::string& prefix = "file-") {
    // Missing parents are made too, and a folder that already exists is accepted, which the second
    // call in the 16,000-entry test relies on.
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        int fd = ::open((folder / (prefix + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        // A fatal assertion returns from this helper only. The calling test goes on with too few
        // files.
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// A name is skipped when it starts with a dot, ends in ".git" or equals a listed word as a whole.
// So "lib.git" goes while "git" and "my.gitlab" stay, and "bin2" and "vendors" show that a listed
// word as a prefix is not enough.
TEST(FolderNames, TheSkipListComparesWithoutAsciiCase) {
    for (auto [name, skipped] : std::initializer_list<std::pair<std::string_view, bool>>{
             {".git", true},       {".cache", true},       {"lib.git", true},       {"LIB.GIT", true},
             {"Vendor", true},     {"NODE_MODULES", true}, {"__pycache__", true},   {"pnpm-store", true},
             {"Library", true},    {"target", true},       {"dist", true},          {"bin", true},
             {"sbin", true},       {"caches", true},       {"pnpm", true},          {"cache", true},
             {"", false},          {"src", false},         {"git", false},          {"vendors", false},
             {"my.gitlab", false}, {"bin2", false},        {"distribution", false}, {"Ünicode", false},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(excluded(name), skipped);
    }
}

// "lib" and "worktree" have ordinary names and drop out for the `.git` inside them, a folder in
// one and a plain file in the other, so the check must accept both kinds. Links to folders are
// neither listed nor entered.
TEST(FolderNames, ListsOnlyTheFoldersAPersonRefersTo) {
    TempDir channel;
    fs::create_directories(channel / "src/app");
    fs::create_directories(channel / ".hidden/inside");
    fs::create_directories(channel / "node_modules/package");
    fs::create_directories(channel / "Vendor/lib");
    fs::create_directories(channel / "lib/.git");                            // a repository
    write_file(channel / "worktree/.git", "gitdir: /elsewhere\n");           // a linked worktree
    fs::create_directory_symlink(channel.path(), channel / "src/app/loop");  // would walk in circles
    fs::create_directory_symlink(channel / "src", channel / "linked-src");

    EXPECT_EQ(listed(channel.path()), (Paths{"src", "src/app"}));
}

// "a" is level 1 and "a/b/c/d" level 4, the last one listed. "e" would be level 5.
TEST(FolderNames, FoldersFourLevelsDownAreListedButNotEntered) {
    TempDir root;
    fs::create_directories(root / "a/b/c/d/e/f");
    EXPECT_EQ(listed(root.path()), (Paths{"a", "a/b", "a/b/c", "a/b/c/d"}));
}

TEST(FolderNames, ALinkedRootIsResolvedAndPathsStayRelativeToIt) {
    TempDir place;
    fs::create_directories(place / "real/docs/notes");
    fs::create_directory_symlink(place / "real", place / "alias");
    EXPECT_EQ(listed(place / "alias"), (Paths{"docs", "docs/notes"}));
    // A root with ".." in it names "real" again, and nothing of that spelling shows in the paths.
    EXPECT_EQ(listed(place / "real/docs/.."), (Paths{"docs", "docs/notes"}));
}

// The tree holds 16 + 16 × 100 = 1,616 folders, 116 more than the limit. The 1,500 listed are the
// 16 parents and 1,484 children: all of the first 14 parents' and 84 of the fifteenth's.
TEST(FolderNames, TheWalkStopsAtItsFifteenHundredthPathInBreadthFirstOrder) {
    TempDir root;
    for (int parent = 0; parent < 16; ++parent) {
        for (int child = 0; child < 100; ++child) {
            fs::create_directories(root / ("p" + std::to_string(parent)) / ("c" + std::to_string(child)));
        }
    }
    auto paths = listed(root.path());
    ASSERT_EQ(paths.size(), 1'500u);
    // All 16 top-level folders first, then their children parent by parent,
    // in the order the parents were found.
    std::vector<std::string> parents(paths.begin(), paths.begin() + 16);
    for (const auto& parent : parents) EXPECT_EQ(parent.find('/'), std::string::npos) << parent;
    for (std::size_t i = 16; i < paths.size(); ++i) {
        // Index 16 to 115 gives parent 0, 116 gives parent 1, and the last index, 1,499, gives
        // 1,483 / 100 = 14.
        std::size_t parent_index = (i - 16) / 100;
        EXPECT_TRUE(paths[i].starts_with(parents[parent_index] + "/")) << paths[i] << " at " << i;
    }
}

TEST(FolderNames, TheWalkReadsSixteenThousandEntriesAndNoMore) {
    // root: "a" (entry 1); a: 15,997 files and "x" (entries 2 to 15,999);
    // x: "y" and "z" (entries 16,000 and 16,001); y: 4,000 more that are never read.
    TempDir root;
    // Files are not listed but still count as entries read, which is how a walk that returns three
    // paths can use up its limit.
    make_files(root / "a", 15'997);
    fs::create_directories(root / "a/x/y");
    fs::create_directories(root / "a/x/z");
    make_files(root / "a/x/y", 4'000);

    auto paths = listed(root.path());
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "a");
    EXPECT_EQ(paths[1], "a/x");
    // Whichever of the two the folder yields first is the 16,000th entry and
    // listed; the other is the 16,001st, where the walk stops.
    EXPECT_TRUE(paths[2] == "a/x/y" || paths[2] == "a/x/z") << paths[2];
}

TEST(FolderNames, AnUnreadableSubFolderIsSkippedSilently) {
    // Root reads a folder whatever its mode, so "closed/inside" would be listed.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    TempDir root;
    fs::create_directories(root / "closed/inside");
    fs::create_directories(root / "open/inside");
    fs::permissions(root / "closed", fs::perms::none);
    auto paths = listed(root.path());
    // The rights come back before the comparison, since a folder without them cannot be opened or
    // emptied by its owner. "closed" itself is still listed, because its name is read from the
    // root.
    fs::permissions(root / "closed", fs::perms::owner_all);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (Paths{"closed", "open", "open/inside"}));
}

// A missing root and a root that is a file get different sentences.
TEST(FolderNames, ARootThatCannotBeListedIsRefused) {
    TempDir root;
    write_file(root / "file", "x");
    EXPECT_EQ(directory_names(root / "missing").error().sentence, "The search folder is unavailable.");
    EXPECT_EQ(directory_names(root / "file").error().sentence, "The search folder could not be opened.");
}

}  // namespace
}  // namespace brivet::directory_autocomplete
