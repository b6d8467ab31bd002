/*
 * Checks the folder that holds project source exports: where it is, which modes and kinds of
 * directory are accepted, and when folders inside it are deleted. private_cache_root finds or
 * creates the root, cleanup_abandoned clears it of folders whose process has ended, and
 * reader_folder does both before making this process's own folder. That folder is remembered for
 * the whole process, so a test that makes one must remove it again before its temporary home goes
 * away.
 */
#include "project_remote_sources/private_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "support/dead_process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::project_remote_sources {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

constexpr std::string_view not_private = "The project source cache must be a private directory inside the OS home.";

// Uses lstat, so a symbolic link is judged itself and not its target. The mask keeps the set-id
// and sticky bits too, so a stray one would show up in a comparison.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Declare it after the TempHome: objects are destroyed in reverse order, so the reader folder is
// removed and forgotten while the home still exists, even if an ASSERT leaves the test early.
struct ReaderFolderGuard {
    ~ReaderFolderGuard() { remove_reader_folder(); }
};

TEST(PrivateCacheTest, RootIsCreatedPrivatelyAndExistingFoldersAreKept) {
    TempHome home;
    fs::create_directories(home / "cache");
    // The cache folder was there before with 0755 and must keep that mode. Only the two folders
    // created below it get 0700.
    fs::permissions(home / "cache", fs::perms(0755));
    auto root = private_cache_root();
    ASSERT_TRUE(root) << root.error().sentence;
    EXPECT_EQ(*root, home / "cache/app.brivet.desktop/project-sources");
    EXPECT_EQ(mode_of(home / "cache"), 0755u);
    EXPECT_EQ(mode_of(home / "cache/app.brivet.desktop"), 0700u);
    EXPECT_EQ(mode_of(*root), 0700u);

    home.env.unset("XDG_CACHE_HOME");
    auto default_root = private_cache_root();
    ASSERT_TRUE(default_root) << default_root.error().sentence;
    // Without XDG_CACHE_HOME the root is .cache below the home, with symbolic links in the home
    // path resolved, so the expected path has to be made canonical too.
    EXPECT_EQ(*default_root, fs::canonical(home.dir.path()) / ".cache/app.brivet.desktop/project-sources");

    home.env.unset("HOME");
    EXPECT_EQ(private_cache_root().error().sentence, "The OS home directory is unavailable.");
}

TEST(PrivateCacheTest, AnyCacheFolderThatIsNotARealDirectoryIsRefused) {
    for (const std::string component :
         {"cache", "cache/app.brivet.desktop", "cache/app.brivet.desktop/project-sources"}) {
        SCOPED_TRACE(component);
        TempHome home;
        fs::create_directories(home / "elsewhere");
        // Only the parents are made as real directories, so the component under test is the one
        // thing wrong with the path.
        fs::create_directories((home / component).parent_path());
        fs::create_directory_symlink(home / "elsewhere", home / component);
        EXPECT_EQ(private_cache_root().error().sentence, not_private);
        // The refusal must come before anything is created through the link.
        EXPECT_TRUE(fs::is_empty(home / "elsewhere"));

        fs::remove(home / component);
        testing::write_file(home / component, "a file");
        EXPECT_EQ(private_cache_root().error().sentence, not_private);
    }
    TempHome home;
    home.env.unset("XDG_CACHE_HOME");
    fs::create_directories(home / "elsewhere");
    fs::create_directory_symlink(home / "elsewhere", home / ".cache");
    EXPECT_EQ(private_cache_root().error().sentence, not_private);
}

TEST(PrivateCacheTest, AbandonedReaderFoldersOfEndedProcessesAreDeleted) {
    TempHome home;
    auto root = private_cache_root();
    ASSERT_TRUE(root) << root.error().sentence;
    const std::string dead = std::to_string(testing::pid_of_an_ended_process());
    const std::string own = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool deleted;
    };
    // Only a number that names an ended process leads to deletion; a leading plus sign is still
    // read as part of a number. Process 1 is running. 0 and -5 name no single process, 4294967296
    // does not fit in 32 bits, and 4294967295 would turn into -1 in a signed 32-bit process id, so
    // these folders stay.
    const std::vector<Case> cases = {
        {"reader-" + dead + "-a1B2c3", true},
        {"reader-" + dead, true},
        {"reader-+" + dead + "-x", true},
        {"reader-" + own + "-mine", false},
        {"reader-1-init", false},
        {"reader-abc-x", false},
        {"reader--5-x", false},
        {"reader-0-x", false},
        {"reader-4294967296-x", false},
        {"reader-4294967295-x", false},
        {"other-" + dead, false},
    };
    for (const auto& c : cases) testing::write_file(*root / c.name / "export.jsonl", "{}\n");
    // A folder whose maker's id now belongs to a process started after the
    // folder was last changed goes; one changed since that start stays.
    const testing::LaterProcess successor;
    // The successor object lives until the end of the test, so its id belongs to a running process
    // during the cleanup. What decides between the two folders is their time of change, not
    // whether the process runs.
    const std::string reused = std::to_string(successor.pid());
    testing::write_file(*root / ("reader-" + reused + "-old") / "export.jsonl", "{}\n");
    testing::changed_an_hour_ago(*root / ("reader-" + reused + "-old"));
    testing::write_file(*root / ("reader-" + reused + "-new") / "export.jsonl", "{}\n");
    testing::write_file(*root / ("reader-" + dead + "-file"), "not a folder");
    // The link has a dead process in its name but points to a folder in use. The cleanup must
    // leave both the link and the file behind it.
    fs::create_directory_symlink(*root / ("reader-" + own + "-mine"), *root / ("reader-" + dead + "-link"));

    cleanup_abandoned(*root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(*root / c.name), !c.deleted);
    }
    EXPECT_FALSE(fs::exists(*root / ("reader-" + reused + "-old")));
    EXPECT_TRUE(fs::exists(*root / ("reader-" + reused + "-new")));
    EXPECT_TRUE(fs::exists(*root / ("reader-" + dead + "-file")));
    EXPECT_TRUE(fs::is_symlink(*root / ("reader-" + dead + "-link")));
    EXPECT_TRUE(fs::exists(*root / ("reader-" + own + "-mine/export.jsonl")));
}

TEST(PrivateCacheTest, ReaderFolderIsMadeOncePerProcessAndRemovedAtTheEnd) {
    TempHome home;
    ReaderFolderGuard guard;
    const std::string dead = std::to_string(testing::pid_of_an_ended_process());
    auto root = private_cache_root();
    ASSERT_TRUE(root) << root.error().sentence;
    fs::create_directories(*root / ("reader-" + dead + "-old"));

    auto folder = reader_folder();
    ASSERT_TRUE(folder) << folder.error().sentence;
    EXPECT_EQ(folder->parent_path(), *root);
    EXPECT_TRUE(std::regex_match(folder->filename().string(),
                                 std::regex("reader-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}")));
    // The umask can be read only by setting it, so it is set to 0 for a moment and then put back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of(*folder), 0777u & ~mask);
    EXPECT_FALSE(fs::exists(*root / ("reader-" + dead + "-old")));
    // A second call returns the remembered folder and makes no other.
    EXPECT_EQ(reader_folder().value(), *folder);

    remove_reader_folder();
    EXPECT_FALSE(fs::exists(*folder));
    // After removal the next call makes a new folder. The six characters at the end of the name
    // differ, so a path kept from before does not point into it.
    auto next = reader_folder();
    ASSERT_TRUE(next) << next.error().sentence;
    EXPECT_NE(*next, *folder);
}

}  // namespace
}  // namespace brivet::project_remote_sources
