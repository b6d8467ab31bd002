// Revealing a file without a file manager on the session bus falls back to
// opening its folder, and says so plainly when nothing can open it.

#include <gtest/gtest.h>

#include <thread>

#include "platform/file_manager.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileManager, WithoutAFileManagerServiceTheFoldersOpenerIsUsed) {
    testing::TempHome home;
    fs::create_directories(home / "bin");
    fs::path opener = home / "bin" / "xdg-open";
    testing::write_file(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (home / "opened").string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    home.env.set("PATH", (home / "bin").string())
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
    fs::create_directories(home / "sessions");
    testing::write_file(home / "sessions" / "a.jsonl", "{}\n");

    ASSERT_TRUE(reveal_in_file_manager(home / "sessions" / "a.jsonl"));
    for (int i = 0; i < 100 && !fs::exists(home / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testing::read_file(home / "opened"), (home / "sessions").string());

    testing::write_file(opener, "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(reveal_in_file_manager(home / "sessions" / "a.jsonl").error().sentence,
              "Could not open the folder of the session file.");
    home.env.set("PATH", (home / "nothing").string());
    EXPECT_EQ(reveal_in_file_manager(home / "sessions" / "a.jsonl").error().sentence,
              "No file manager is available to show the session file.");
}

}  // namespace
}  // namespace brivet::platform
