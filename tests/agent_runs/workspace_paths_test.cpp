#include "agent_runs/workspace_paths.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::workspace_paths {
namespace {

using testing::write_file;

std::string message(const std::string& path, const std::string& variable) {
    return "The Brivet source directory is unavailable or invalid: " + path + ". Set " + variable +
           " to the canonical Brivet checkout and relaunch the app.";
}

class WorkspacePathsTest : public ::testing::Test {
protected:
    WorkspacePathsTest() {
        make_desktop(dir / "root/desktop");
        for (const char* marker : {"package.json", "CMakeLists.txt", "src/main.cpp"}) {
            write_file(dir / "incomplete/desktop" / marker, "x");
        }
        std::filesystem::create_symlink(dir / "root", dir / "link");
        root = std::filesystem::canonical(dir / "root");
    }
    static void make_desktop(const std::filesystem::path& desktop) {
        for (const char* marker : {"package.json", "CMakeLists.txt", "src/main.cpp", "scripts/install-app.mjs"}) {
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
    for (const auto& c : std::initializer_list<Case>{
             {"project variable, through a link",
              {std::nullopt, (dir / "link").string(), {}, {}, "/nowhere/src"},
              root},
             {"desktop variable: its canonical parent",
              {(dir / "link/desktop").string(), std::nullopt, {}, {}, "/nowhere/src"},
              root},
             {"empty desktop variable",
              {std::string(), std::nullopt, root, {}, "/nowhere/src"},
              fail(message("", "BRIVET_DESKTOP_DIR"))},
             {"built root without the installer",
              {std::nullopt, std::nullopt, dir / "incomplete", {}, "/nowhere/src"},
              fail(message(incomplete, "BRIVET_PROJECT_DIR"))},
             {"built native folder only", {std::nullopt, std::nullopt, {}, {}, dir / "root/desktop/src"}, root},
             {"built native folder of no checkout",
              {std::nullopt, std::nullopt, {}, {}, dir / "incomplete/desktop/src"},
              fail(message((dir / "incomplete/desktop").string(), "BRIVET_DESKTOP_DIR"))},
         }) {
        SCOPED_TRACE(c.name);
        auto resolved = project(c.inputs);
        ASSERT_EQ(resolved.has_value(), c.expected.has_value())
            << (resolved ? resolved->string() : resolved.error().sentence);
        if (resolved) {
            EXPECT_EQ(*resolved, *c.expected);
        } else {
            EXPECT_EQ(resolved.error().sentence, c.expected.error().sentence);
        }
    }
}

TEST_F(WorkspacePathsTest, ProjectDirReadsTheEnvironmentAtEveryCall) {
    testing::ScopedEnv env;
    env.set("BRIVET_PROJECT_DIR", root.string());
    EXPECT_EQ(project_dir().value(), root);
    env.set("BRIVET_PROJECT_DIR", (dir / "missing").string());
    EXPECT_EQ(project_dir().error().sentence, message((dir / "missing").string(), "BRIVET_PROJECT_DIR"));
}

}  // namespace
}  // namespace brivet::workspace_paths
