#include "brivet_versions/git.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace brivet::brivet_versions {
namespace {

using testing::read_text;
using testing::write_text;

// A stand-in "git" that records its arguments and environment and answers
// with the given exit status and standard error.
fs::path fake_git(const fs::path& bin, int status, const std::string& err) {
    // Its PATH holds only its own directory, so it names every other program in full.
    write_text(bin / "git",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > '" +
                   (bin / "arguments").string() +
                   "'\n"
                   "/usr/bin/env > '" +
                   (bin / "environment").string() +
                   "'\n"
                   "printf '%s' '" +
                   err +
                   "' >&2\n"
                   "exit " +
                   std::to_string(status) + "\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    return bin;
}

TEST(VersionGit, GitRunsIsolatedWithFixedLeadingOptions) {
    ::brivet::testing::TempDir dir;
    auto bin = fake_git(dir / "bin", 0, "");
    ::brivet::testing::ScopedEnv env;
    env.set("GIT_DIR", "/elsewhere/.git")
        .set("GIT_WORK_TREE", "/elsewhere")
        .set("GIT_INDEX_FILE", "/elsewhere/index")
        .set("GIT_OBJECT_DIRECTORY", "/elsewhere/objects")
        .set("GIT_ALTERNATE_OBJECT_DIRECTORIES", "/elsewhere/objects")
        .set("GIT_CONFIG_COUNT", "1")
        .set("GIT_AUTHOR_NAME", "Someone Else")
        .set("BRIVET_TEST_KEPT", "kept");

    Git git(bin.string());
    auto run = git.run(dir.path(), {"log", "-1"});
    ASSERT_TRUE(run) << run.error().sentence;
    EXPECT_EQ(read_text(bin / "arguments"),
              "-c\ncore.hooksPath=\n-c\ncommit.gpgsign=false\n-c\nuser.name=Brivet\n-c\nuser.email=brivet@localhost\n"
              "log\n-1\n");
    auto environment = read_text(bin / "environment");
    for (const char* present : {"PATH=", "GIT_TERMINAL_PROMPT=0\n", "GIT_CONFIG_NOSYSTEM=1\n",
                                "GIT_CONFIG_GLOBAL=/dev/null\n", "BRIVET_TEST_KEPT=kept\n"}) {
        EXPECT_NE(environment.find(present), std::string::npos) << present;
    }
    EXPECT_NE(environment.find("PATH=" + bin.string() + "\n"), std::string::npos);
    for (const char* absent : {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_OBJECT_DIRECTORY=",
                               "GIT_ALTERNATE_OBJECT_DIRECTORIES=", "GIT_CONFIG_COUNT=", "GIT_AUTHOR_NAME="}) {
        EXPECT_EQ(environment.find(absent), std::string::npos) << absent;
    }
}

TEST(VersionGit, FailuresCarryTrimmedStandardErrorEvenWhenEmpty) {
    ::brivet::testing::TempDir dir;
    EXPECT_EQ(Git(fake_git(dir / "a", 1, "").string()).run(dir.path(), {"add"}).error().sentence,
              "Could not update Brivet history: ");
    EXPECT_EQ(Git(fake_git(dir / "b", 128, "\n  fatal: bad \xff thing \n").string())
                  .run(dir.path(), {"add"})
                  .error()
                  .sentence,
              "Could not update Brivet history: fatal: bad \xEF\xBF\xBD thing");
}

TEST(VersionGit, MissingGitIsReportedAndStatusSaysUnavailable) {
    ::brivet::testing::TempDir empty;
    Git git(empty.path().string());
    auto status = git.status();
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.version, std::nullopt);
    EXPECT_EQ(git.run(empty.path(), {"init"}).error().sentence, git_required);
    EXPECT_EQ(has_head(git, empty.path()).error().sentence, git_required);
    EXPECT_EQ(initialize(git, empty / "repository").error().sentence, git_required);
    EXPECT_FALSE(fs::exists(empty / "repository"));

    // A file named git that cannot run counts as missing too.
    write_text(empty / "git", "not a program");
    EXPECT_FALSE(git.status().available);
    EXPECT_EQ(git.run(empty.path(), {"init"}).error().sentence, git_required);
}

TEST(VersionGit, StatusReportsTheRealGitsVersion) {
    auto status = Git(search_path()).status();
    EXPECT_TRUE(status.available);
    ASSERT_TRUE(status.version);
    EXPECT_TRUE(status.version->starts_with("git version ")) << *status.version;
    EXPECT_FALSE(status.version->ends_with("\n"));
}

TEST(VersionGit, OutputLinesDropLineEndsButKeepEmptyLines) {
    EXPECT_EQ(output_lines("a\r\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(output_lines("a\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(output_lines(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace brivet::brivet_versions
