#include "task_notifications/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/json_writer.hpp"
#include "platform/notifications.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"
#include "task_notifications/centre.hpp"
#include "task_notifications/settings_opener.hpp"

namespace brivet::task_notifications {
namespace {

using namespace std::chrono_literals;

// A desktop whose server always answers and that shows everything.
class AnsweringNotifier : public notifications::DesktopNotifier {
public:
    std::expected<void, std::string> connect() override { return {}; }
    void probe_server(std::chrono::milliseconds, std::function<void(bool)> done) override { done(true); }
    std::expected<void, std::string> show(const notifications::Notice&, std::function<void()>) override { return {}; }
};

class TaskNotificationCommandsTest : public ::testing::Test {
protected:
    TaskNotificationCommandsTest() { register_commands(table, centre); }

    Result<Json> call(const std::string& name, Json arguments) {
        auto spec = table.find(name);
        EXPECT_NE(spec, nullptr) << name;
        auto command = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        CommandContext context{app, state};
        return run_command(*spec, command, context);
    }

    std::shared_ptr<TaskNotificationCentre> centre =
        TaskNotificationCentre::create(std::make_unique<AnsweringNotifier>());
    CommandTable table;
    testing::RecordingApp app;
    ModuleState state;
};

TEST_F(TaskNotificationCommandsTest, CommandsReadTheirArgumentsAndAnswerInJson) {
    EXPECT_EQ(call("task_notification_permission", Json{{"request", false}}), Json("granted"));
    EXPECT_EQ(call("task_notification_permission", Json{{"request", "yes"}}).error().sentence,
              "invalid args `request` for command `task_notification_permission`: invalid type: string \"yes\", "
              "expected a boolean");

    Json notice = {{"id", "attention-1"}, {"conversationId", "conversation-1"}, {"title", "Question"}};
    EXPECT_EQ(call("send_task_notification", notice).error().sentence,
              "invalid args `body` for command `send_task_notification`: command send_task_notification missing "
              "required key body");
    notice["body"] = "Which branch?";
    EXPECT_EQ(call("send_task_notification", notice), Json(nullptr));

    centre->opened(app, R"(brivet-task:{"id":"attention-1","conversationId":"conversation-1"})");
    centre->opened(app, R"(brivet-task:{"id":"attention-2","conversationId":"conversation-1"})");
    EXPECT_EQ(json::write(*call("take_task_notification_activations", Json::object())),
              R"([{"id":"attention-1","conversationId":"conversation-1"},)"
              R"({"id":"attention-2","conversationId":"conversation-1"}])");
    EXPECT_EQ(call("take_task_notification_activations", Json::object()), Json::array());
}

class NotificationSettingsTest : public ::testing::Test {
protected:
    // A lookup that finds only the programs placed in the temporary directory.
    ProgramLookup lookup() {
        return [this](std::string_view name) -> std::optional<std::filesystem::path> {
            auto path = dir / std::string(name);
            if (!std::filesystem::exists(path)) return std::nullopt;
            return path;
        };
    }
    void place(const std::string& name, const std::string& script) {
        std::ofstream(dir / name) << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    }
    std::string recorded() {
        std::ifstream in(dir / "arguments");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::TempDir dir;
    const std::string manual = "Open your desktop’s notification settings manually.";
};

TEST_F(NotificationSettingsTest, OpensTheFirstSettingsProgramFoundOnItsNotificationsPage) {
    place("systemsettings", "echo kde >> " + (dir / "arguments").string());
    place("gnome-control-center", "echo \"$@\" >> " + (dir / "arguments").string());
    EXPECT_TRUE(open_notification_settings(lookup()));
    EXPECT_EQ(recorded(), "notifications\n");
}

TEST_F(NotificationSettingsTest, ASettingsWindowLeftOpenCountsAsOpened) {
    place("xfce4-notifyd-config", "echo open >> " + (dir / "arguments").string() + "; sleep 2");
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(open_notification_settings(lookup(), 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST_F(NotificationSettingsTest, NoProgramOrAFailingOneAsksTheUserToOpenSettingsThemselves) {
    EXPECT_EQ(open_notification_settings(lookup()).error().sentence, manual);
    place("gnome-control-center", "exit 3");
    EXPECT_EQ(open_notification_settings(lookup()).error().sentence, manual);
}

}  // namespace
}  // namespace brivet::task_notifications
