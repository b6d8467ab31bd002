#include "platform/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace brivet::paths {
namespace {

TEST(Paths, DataAndCacheFollowXdgThenHome) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("HOME", dir.path().string()).unset("XDG_DATA_HOME").set("XDG_CACHE_HOME", "relative/ignored");
    EXPECT_EQ(data_dir().value(), dir / ".local/share/app.brivet.desktop");
    EXPECT_EQ(cache_dir().value(), dir / ".cache/app.brivet.desktop");
    env.set("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(data_dir().value(), "/xdg/data/app.brivet.desktop");
    env.unset("HOME").unset("XDG_CACHE_HOME");
    EXPECT_FALSE(cache_dir());
}

TEST(Paths, PrivateRuntimeDirRefusesADirectoryOthersCanUse) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    auto runtime = dir / "run";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(private_runtime_dir("brivet-desktop").value(), runtime);

    ::chmod(runtime.c_str(), 0777);
    EXPECT_EQ(check_private_dir(runtime).error(), runtime.string() + " is open to other users");
    // An unusable XDG_RUNTIME_DIR falls back to a checked directory of our own.
    auto fallback = private_runtime_dir("brivet-test-fallback");
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(*fallback, "/tmp/brivet-test-fallback-" + std::to_string(::geteuid()));
    std::filesystem::remove(*fallback);
}

}  // namespace
}  // namespace brivet::paths
