#include "platform/executable_lookup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace brivet {
namespace {

void make_file(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

TEST(SearchPath, WithNothingSetItIsTheTenFixedEntries) {
    EXPECT_EQ(search_path(LookupEnvironment{}),
              "/.local/bin:/.npm-global/bin:/Library/pnpm:/.local/share/pnpm:/.cargo/bin:/.volta/bin:"
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(SearchPath, NodeVersionsComeInDescendingByteOrderBeforeTheInheritedPath) {
    testing::TempDir home;
    auto node = home / ".nvm/versions/node";
    for (const char* version : {"v18.20.4", "v22.1.0", "v9.11.2"}) {
        std::filesystem::create_directories(node / version / "bin");
    }
    std::filesystem::create_directories(node / "v20.0.0");  // no bin directory
    make_file(node / "README");
    std::string h = home.path().string();
    EXPECT_EQ(search_path(LookupEnvironment{h, "/inherited:/usr/bin"}),
              h + "/.local/bin:" + h + "/.npm-global/bin:" + h + "/Library/pnpm:" + h + "/.local/share/pnpm:" + h +
                  "/.cargo/bin:" + h + "/.volta/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" + h +
                  "/.nvm/versions/node/v9.11.2/bin:" + h + "/.nvm/versions/node/v22.1.0/bin:" + h +
                  "/.nvm/versions/node/v18.20.4/bin:/inherited:/usr/bin");
}

TEST(FindBinary, TheFirstRegularFileWinsWhetherOrNotItIsExecutable) {
    testing::TempDir dir;
    make_file(dir / "first/codex");  // not executable
    make_file(dir / "second/codex");
    std::filesystem::create_directories(dir / "zero/codex");  // a directory is skipped
    std::filesystem::permissions(dir / "second/codex", std::filesystem::perms::owner_all);
    std::string path = (dir / "zero").string() + ":" + (dir / "first").string() + ":" + (dir / "second").string();
    EXPECT_EQ(find_binary_on("codex", path).value(), dir / "first/codex");
    EXPECT_EQ(find_binary_on("claude", path), std::nullopt);
}

TEST(FindBinary, AnEmptyEntryMeansTheCurrentDirectory) {
    testing::TempDir dir;
    make_file(dir / "tool");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(find_binary_on("tool", "/nonexistent:"), std::filesystem::path("tool"));
    std::filesystem::current_path(previous);
}

TEST(FindBinary, TheHomeLocalBinComesBeforeEverythingElse) {
    testing::TempDir home;
    make_file(home / ".local/bin/codex");
    testing::ScopedEnv env;
    env.set("HOME", home.path().string()).set("PATH", "/usr/bin");
    EXPECT_EQ(find_binary("codex").value(), home / ".local/bin/codex");
}

TEST(ShellQuote, WrapsInSingleQuotes) {
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("$HOME `x` \"y\""), "'$HOME `x` \"y\"'");
}

}  // namespace
}  // namespace brivet
