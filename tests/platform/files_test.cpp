#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace brivet::files {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesTheWholeFilePrivatelyAndLeavesNothingBehind) {
    testing::TempDir dir;
    auto target = dir / "record.json";
    std::ofstream(target) << "old contents that are longer";
    ASSERT_TRUE(write_atomic(target, "new"));
    EXPECT_EQ(read_capped(target, 100).value(), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicWrite, FailsCleanlyWhenTheDirectoryIsMissing) {
    testing::TempDir dir;
    auto written = write_atomic(dir / "missing" / "record.json", "x");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("No such file or directory"), std::string::npos);
}

TEST(NoFollow, SymbolicLinksAreRefusedWhereverAFileIsOpenedOrRead) {
    testing::TempDir dir;
    std::ofstream(dir / "real") << "secret";
    std::filesystem::create_symlink(dir / "real", dir / "link");
    EXPECT_EQ(open_no_follow(dir / "link", O_RDONLY).error(), (dir / "link").string() + ": is a symbolic link");
    EXPECT_FALSE(read_capped(dir / "link", 100));
    EXPECT_TRUE(files::is_symlink(dir / "link"));
    EXPECT_FALSE(files::is_symlink(dir / "real"));
}

TEST(ReadCapped, RefusesFilesOverTheCap) {
    testing::TempDir dir;
    std::ofstream(dir / "big") << std::string(101, 'x');
    EXPECT_TRUE(read_capped(dir / "big", 101));
    EXPECT_EQ(read_capped(dir / "big", 100).error(), (dir / "big").string() + ": is too large");
}

TEST(ReadCapped, AFifoIsRefusedAtOnceWithoutWaitingForAWriter) {
    testing::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(
        fifo, O_WRONLY, [&] { EXPECT_EQ(read_capped(fifo, 100).error(), fifo.string() + ": is not a regular file"); }));
}

TEST(ReadUpTo, ReadsToTheEndOrTheLimitWhateverTheHint) {
    testing::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 20'000; ++i) bytes += static_cast<char>('a' + i % 26);
    std::ofstream(dir / "file", std::ios::binary) << bytes;
    for (std::size_t hint : {std::size_t{0}, std::size_t{100}, bytes.size(), std::size_t{1} << 20}) {
        SCOPED_TRACE(hint);
        UniqueFd whole(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(read_up_to(whole.get(), bytes.size() + 1, hint).value(), bytes);
        UniqueFd capped(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(read_up_to(capped.get(), 5'000, hint).value(), bytes.substr(0, 5'000));
    }
    UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(read_up_to(directory.get(), 100, 0).error(), EISDIR);
}

TEST(PrivateDirs, CreatesParentsWithMode0700AndRefusesALinkedLeaf) {
    testing::TempDir dir;
    ASSERT_TRUE(create_private_dirs(dir / "a/b/c"));
    EXPECT_EQ(mode_of(dir / "a/b/c"), 0700u);
    std::filesystem::permissions(dir / "a/b/c", std::filesystem::perms::all);
    ASSERT_TRUE(create_private_dirs(dir / "a/b/c"));
    EXPECT_EQ(mode_of(dir / "a/b/c"), 0700u);
    std::filesystem::create_directory_symlink(dir / "a", dir / "linked");
    EXPECT_FALSE(create_private_dirs(dir / "linked"));
}

}  // namespace
}  // namespace brivet::files
