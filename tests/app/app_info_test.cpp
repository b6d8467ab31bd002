/*
 * Runs the app_info command through the command table and checks that the API URL follows the
 * environment at each call.
 */
#include "app/app_info.hpp"

#include <gtest/gtest.h>

#include "ipc/dispatcher.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet {
namespace {

Json app_info_now() {
    CommandTable table;
    register_app_info(table);
    testing::RecordingApp app;
    ModuleState state;
    CommandContext context{app, state};
    auto answers = std::make_shared<testing::Answers>();
    auto call = testing::make_call("app_info", Json::object(), answers);
    return run_command(*table.find("app_info"), call, context).value();
}

TEST(AppInfo, ReportsNameVersionAndTheApiUrlOfTheMoment) {
    testing::ScopedEnv env;
    env.unset("BRIVET_API_URL");
    EXPECT_EQ(app_info_now().dump(), R"({"name":"Brivet","version":"0.1.76","api_url":null})");
    env.set("BRIVET_API_URL", "https://api.example.test");
    EXPECT_EQ(app_info_now()["api_url"], "https://api.example.test");
    // These bytes are not valid UTF-8 and so cannot stand in a JSON string; the command answers
    // null, as it does when the variable is unset.
    env.set("BRIVET_API_URL", "\xff\xfe");
    EXPECT_TRUE(app_info_now()["api_url"].is_null());
}

}  // namespace
}  // namespace brivet
