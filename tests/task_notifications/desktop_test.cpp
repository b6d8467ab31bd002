// Task notifications through libnotify on a session bus, with the stand-in
// notification server recording what was sent and clicking on request.

#include <gtest/gtest.h>

#include <future>

#include "platform/notifications.hpp"
#include "support/main_loop.hpp"
#include "support/notification_stand_in.hpp"
#include "task_notifications/centre.hpp"

namespace brivet::task_notifications {
namespace {

using namespace std::chrono_literals;

class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override { stand_in.serve(); }
    void TearDown() override { stand_in.serve(); }

    // Runs `work` off the main thread, as a command does, while the test
    // turns the main loop.
    template <class Work>
    auto off_main(Work work) {
        auto outcome = std::async(std::launch::async, work);
        EXPECT_TRUE(loop.turn_until([&] { return outcome.wait_for(0s) == std::future_status::ready; }));
        return outcome.get();
    }

    testing::NotificationStandIn& stand_in = testing::NotificationStandIn::shared();
    testing::MainLoopOwner loop;
    testing::MainLoopApp app;
    std::shared_ptr<TaskNotificationCentre> centre =
        TaskNotificationCentre::create(notifications::session_notifier("Brivet"),
                                       CentreLimits{.permission_read = 2s, .permission_request = 2s, .delivery = 5s});
};

TEST_F(DesktopNotificationsTest, DeliversOneNotificationAndAClickBringsTheUserBack) {
    TaskNotice notice{{"attention-9", "conversation-3"}, "Needs your answer", "Which database should I use?"};
    ASSERT_TRUE(off_main([&] { return centre->send(app, notice); }));

    auto calls = stand_in.calls();
    ASSERT_EQ(calls.size(), 1u);
    const Json& sent = calls[0];
    EXPECT_EQ(sent["app_name"], "Brivet");
    EXPECT_EQ(sent["summary"], "Needs your answer");
    EXPECT_EQ(sent["body"], "Which database should I use?");
    EXPECT_EQ(sent["hints"]["x-brivet-identifier"],
              R"(brivet-task:{"id":"attention-9","conversationId":"conversation-3"})");
    EXPECT_EQ(sent["hints"]["sound-name"], "message-new-instant");
    EXPECT_EQ(sent["actions"][0], "default");
    EXPECT_TRUE(app.events().empty());

    // Nothing listens in the page yet; the click waits in the queue.
    stand_in.command("click " + std::to_string(sent["id"].get<int>()));
    ASSERT_TRUE(loop.turn_until([&] { return !app.events().empty(); }));
    EXPECT_EQ(app.shows(), 1);
    EXPECT_EQ(app.events()[0].first, "brivet://task-attention-open");
    EXPECT_EQ(app.events()[0].second.dump(), R"({"id":"attention-9","conversationId":"conversation-3"})");
    EXPECT_EQ(centre->take_activations(), (std::vector<Activation>{{"attention-9", "conversation-3"}}));
}

TEST_F(DesktopNotificationsTest, ANotificationClosedByTheServerTakesNoMoreClicks) {
    TaskNotice notice{{"attention-1", "conversation-1"}, "Blocked", "The build needs a decision."};
    ASSERT_TRUE(off_main([&] { return centre->send(app, notice); }));
    auto id = std::to_string(stand_in.calls()[0]["id"].get<int>());

    stand_in.command("close " + id);
    stand_in.command("click " + id);
    // A round trip through the server after the click, so it had its chance.
    ASSERT_EQ(off_main([&] { return centre->permission(app, false); }), "granted");
    loop.turn_until([] { return false; }, 100ms);
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(centre->take_activations().empty());
}

TEST_F(DesktopNotificationsTest, WithoutAServerNotificationsAreUnavailable) {
    stand_in.command("release");
    EXPECT_EQ(off_main([&] { return centre->permission(app, true); }), "unavailable");
    TaskNotice notice{{"attention-1", "conversation-1"}, "Question", "Which branch?"};
    EXPECT_EQ(
        off_main([&] { return centre->send(app, notice); }).error().sentence,
        "No notification service answered on this computer. Start your desktop’s notification service, then retry.");
    EXPECT_TRUE(stand_in.calls().empty());
}

TEST_F(DesktopNotificationsTest, AServerThatNeverAnswersTimesOut) {
    stand_in.command("silent");
    auto impatient = TaskNotificationCentre::create(notifications::session_notifier("Brivet"),
                                                    CentreLimits{.permission_read = 300ms});
    EXPECT_EQ(off_main([&] { return impatient->permission(app, false); }).error().sentence,
              "The desktop did not finish checking notification permission. Open Brivet and retry.");
}

}  // namespace
}  // namespace brivet::task_notifications
