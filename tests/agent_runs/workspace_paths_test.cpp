/*
 * Checks how the Brivet checkout is located from two environment variables and the locations built
 * into the program. The table test passes the inputs in directly, and the later tests go through
 * the process environment. A folder counts as a checkout only when its marker files are present,
 * and the first input that is set decides, even when it is wrong.
 */
#include "agent_runs/workspace_paths.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::workspace_paths {
namespace {

using testing::write_file;

// The sentence names both the rejected path and the variable that would correct it, so a test can
// tell which input was used.
std::string message(const std::string& path, const std::string& variable) {
    return "The Brivet source directory is unavailable or invalid: " + path + ". Set " + variable +
           " to the canonical Brivet checkout and relaunch the app.";
}

// Four layouts are prepared: "root" is complete, "link" points to it, "incomplete" lacks the
// install script, and "folders" has every marker as a directory.
class WorkspacePathsTest : public ::testing::Test {
protected:
    // The checkout is the project root itself, laid out as this repository is.
    WorkspacePathsTest() {
        make_desktop(dir / "root");
        for (const char* marker : {"ui/package.json", "CMakeLists.txt", "src/app/run.cpp"}) {
            write_file(dir / "incomplete" / marker, "x");
        }
        for (const char* marker : {"ui/package.json", "CMakeLists.txt", "src/app/run.cpp", "scripts/install-app.mjs"}) {
            std::filesystem::create_directories(dir / "folders" / marker);
        }
        std::filesystem::create_symlink(dir / "root", dir / "link");
        // Resolved only after the files exist, as canonical fails on a missing path. The temporary
        // directory may itself lie behind a link, so the plain path might not equal the answer.
        root = std::filesystem::canonical(dir / "root");
    }
    static void make_desktop(const std::filesystem::path& desktop) {
        for (const char* marker : {"ui/package.json", "CMakeLists.txt", "src/app/run.cpp", "scripts/install-app.mjs"}) {
            write_file(desktop / marker, "x");
        }
    }

    testing::TempDir dir;
    std::filesystem::path root;
};

TEST_F(WorkspacePathsTest, TheProjectRootIsResolvedFromTheFirstInputThatIsSet) {
    struct Case {
        const char* name;
        LocationInputs inputs;
        Result<std::filesystem::path> expected;
    };
    std::string incomplete = (dir / "incomplete").string();
    // The first input is the desktop variable, the second the project variable, the third the
    // built root and the last the built native folder. A bad desktop variable fails although the
    // built root is good, and an empty string counts as set. From the native folder the parent is
    // taken: root/src gives root.
    for (const auto& c : std::initializer_list<Case>{
             {"project variable, through a link",
              {std::nullopt, (dir / "link").string(), {}, {}, "/nowhere/src"},
              root},
             {"desktop variable: the checkout itself, canonical",
              {(dir / "link").string(), std::nullopt, {}, {}, "/nowhere/src"},
              root},
             {"desktop variable of no checkout",
              {incomplete, std::nullopt, root, {}, "/nowhere/src"},
              fail(message(incomplete, "BRIVET_DESKTOP_DIR"))},
             {"empty desktop variable",
              {std::string(), std::nullopt, root, {}, "/nowhere/src"},
              fail(message("", "BRIVET_DESKTOP_DIR"))},
             {"built root without the installer",
              {std::nullopt, std::nullopt, dir / "incomplete", {}, "/nowhere/src"},
              fail(message(incomplete, "BRIVET_PROJECT_DIR"))},
             {"built native folder only", {std::nullopt, std::nullopt, {}, {}, dir / "root/src"}, root},
             {"built native folder of no checkout",
              {std::nullopt, std::nullopt, {}, {}, dir / "incomplete/src"},
              fail(message(incomplete, "BRIVET_DESKTOP_DIR"))},
             {"the markers as folders",
              {std::nullopt, (dir / "folders").string(), {}, {}, "/nowhere/src"},
              fail(message((dir / "folders").string(), "BRIVET_PROJECT_DIR"))},
         }) {
        SCOPED_TRACE(c.name);
        auto resolved = project(c.inputs);
        // Both sides must agree on success before either is opened, since reading the value of a
        // failed result is an error.
        ASSERT_EQ(resolved.has_value(), c.expected.has_value())
            << (resolved ? resolved->string() : resolved.error().sentence);
        if (resolved) {
            EXPECT_EQ(*resolved, *c.expected);
        } else {
            EXPECT_EQ(resolved.error().sentence, c.expected.error().sentence);
        }
    }
}

// What a person gets who clones this repository and runs the program built
// from it, with neither variable set.
TEST_F(WorkspacePathsTest, ThisRepositoryAsClonedIsTheSourceCheckout) {
    // The tests' folder is fixed at build time, and its parent is the repository root.
    auto repository = std::filesystem::canonical(std::filesystem::path(BRIVET_TESTS_DIR) / "..");
    EXPECT_TRUE(is_desktop(repository));
    testing::ScopedEnv env;
    // With either variable set on the developer's machine, the built-in locations would never be
    // consulted.
    env.unset("BRIVET_PROJECT_DIR").unset("BRIVET_DESKTOP_DIR");
    auto found = project_dir();
    ASSERT_TRUE(found) << found.error().sentence;
    EXPECT_EQ(*found, repository);
    EXPECT_EQ(desktop(LocationInputs::current()).value(), repository);
}

TEST_F(WorkspacePathsTest, ProjectDirReadsTheEnvironmentAtEveryCall) {
    testing::ScopedEnv env;
    env.set("BRIVET_PROJECT_DIR", root.string());
    EXPECT_EQ(project_dir().value(), root);
    // The second value must change the answer within one process; a result kept from the first
    // call would still be the valid root.
    env.set("BRIVET_PROJECT_DIR", (dir / "missing").string());
    EXPECT_EQ(project_dir().error().sentence, message((dir / "missing").string(), "BRIVET_PROJECT_DIR"));
}

}  // namespace
}  // namespace brivet::workspace_paths
