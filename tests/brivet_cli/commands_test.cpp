#include "brivet_cli/commands.hpp"

#include <gtest/gtest.h>

#include "brivet_cli/cli_socket_support.hpp"
#include "support/fake_host.hpp"

namespace brivet::brivet_cli {
namespace {

// Every channel the page passes is the one test page.
class OnePage : public ChannelSource {
public:
    explicit OnePage(std::shared_ptr<Channel> page) : page_(std::move(page)) {}
    std::shared_ptr<Channel> open(std::string) const override { return page_; }

private:
    std::shared_ptr<Channel> page_;
};

class CliCommandsTest : public ::testing::Test {
protected:
    CliCommandsTest() { register_commands(table); }

    Result<Json> call(const std::string& name, Json arguments, std::string window = "main") {
        auto command = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        command.window_label = std::move(window);
        command.channels = std::make_shared<OnePage>(page);
        CommandContext context{app, state};
        return run_command(*table.find(name), command, context);
    }

    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
    CliBridge& cli_bridge = state.manage<CliBridge>();
    std::shared_ptr<testing::ListeningPage> page = std::make_shared<testing::ListeningPage>(cli_bridge);
    Json channel = {{"onRequest", {{"__brivetChannel", "c1"}}}};
};

TEST_F(CliCommandsTest, OnlyTheMainWindowListensAndAnswers) {
    EXPECT_EQ(call("brivet_cli_listen", channel, "settings").error().sentence,
              "Only the main window can serve CLI requests.");
    EXPECT_EQ(*cli_bridge.listener(), nullptr);
    EXPECT_EQ(call("brivet_cli_listen", channel), Json(nullptr));
    EXPECT_EQ(*cli_bridge.listener(), page);

    auto waiting = cli_bridge.expect(4);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(call("brivet_cli_reply", Json{{"id", 4}, {"reply", {{"ok", true}}}}, "settings").error().sentence,
              "Only the main window can answer CLI requests.");
    EXPECT_EQ(waiting->wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(call("brivet_cli_reply", Json{{"id", 4}, {"reply", {{"ok", true}}}}), Json(nullptr));
    EXPECT_EQ(waiting->get(), Json({{"ok", true}}));
}

TEST_F(CliCommandsTest, AnAnswerNobodyWaitsForIsDropped) {
    EXPECT_EQ(call("brivet_cli_reply", Json{{"id", 99}, {"reply", {{"ok", true}}}}), Json(nullptr));
    // Answered once: a second answer for the same request goes nowhere.
    auto waiting = cli_bridge.expect(5);
    EXPECT_EQ(call("brivet_cli_reply", Json{{"id", 5}, {"reply", 1}}), Json(nullptr));
    EXPECT_EQ(call("brivet_cli_reply", Json{{"id", 5}, {"reply", 2}}), Json(nullptr));
    EXPECT_EQ(waiting->get(), Json(1));
}

TEST_F(CliCommandsTest, ArgumentsAreReadBeforeTheWindowIsChecked) {
    EXPECT_EQ(call("brivet_cli_listen", Json::object(), "settings").error().sentence,
              "invalid args `onRequest` for command `brivet_cli_listen`: command brivet_cli_listen missing required "
              "key onRequest");
    EXPECT_EQ(call("brivet_cli_reply", Json{{"id", -1}, {"reply", 1}}).error().sentence,
              "invalid args `id` for command `brivet_cli_reply`: invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace brivet::brivet_cli
