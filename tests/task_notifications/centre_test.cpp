#include "task_notifications/centre.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/notifications.hpp"
#include "support/fake_host.hpp"

namespace brivet::task_notifications {
namespace {

using namespace std::chrono_literals;

constexpr const char* no_session = "Run Brivet in a desktop session to use desktop notifications.";
constexpr const char* not_allowed =
    "No notification service answered on this computer. Start your desktop’s notification service, then retry.";

// What the desktop was asked, and how it answers.
struct Desktop {
    std::mutex mutex;
    bool has_session = true;
    bool server_answers = true;
    std::optional<std::string> show_error;
    std::vector<notifications::Notice> shown;
    std::vector<std::function<void()>> clicks;  // one per shown notice
};

class FakeNotifier : public notifications::DesktopNotifier {
public:
    explicit FakeNotifier(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    std::expected<void, std::string> connect() override {
        if (!desktop_->has_session) return std::unexpected("no session bus");
        return {};
    }
    void probe_server(std::chrono::milliseconds, std::function<void(bool)> done) override {
        done(desktop_->server_answers);
    }
    std::expected<void, std::string> show(const notifications::Notice& notice,
                                          std::function<void()> on_click) override {
        if (desktop_->show_error) return std::unexpected(*desktop_->show_error);
        std::lock_guard lock(desktop_->mutex);
        desktop_->shown.push_back(notice);
        desktop_->clicks.push_back(std::move(on_click));
        return {};
    }

private:
    std::shared_ptr<Desktop> desktop_;
};

// A main thread that throws work away unrun, or never gets round to it.
class DroppingApp : public testing::RecordingApp {
public:
    void run_on_main(std::function<void()>) override {}
};
class StalledApp : public testing::RecordingApp {
public:
    void run_on_main(std::function<void()> task) override { held.push_back(std::move(task)); }
    std::vector<std::function<void()>> held;
};

class TaskNotificationCentreTest : public ::testing::Test {
protected:
    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
    std::shared_ptr<TaskNotificationCentre> centre = TaskNotificationCentre::create(
        std::make_unique<FakeNotifier>(desktop),
        CentreLimits{.permission_read = 100ms, .permission_request = 200ms, .delivery = 100ms});
    testing::RecordingApp app;
    TaskNotice notice{{"attention-1", "conversation-1"}, " Question ", "Which branch?"};
};

TEST_F(TaskNotificationCentreTest, SendDeliversTheNoticeUnderItsIdentifier) {
    ASSERT_TRUE(centre->send(app, notice));
    ASSERT_EQ(desktop->shown.size(), 1u);
    EXPECT_EQ(desktop->shown[0].identifier, R"(brivet-task:{"id":"attention-1","conversationId":"conversation-1"})");
    EXPECT_EQ(desktop->shown[0].title, " Question ");
    EXPECT_EQ(desktop->shown[0].body, "Which branch?");
}

TEST_F(TaskNotificationCentreTest, PermissionIsGrantedOnlyWhileAServerAnswers) {
    for (bool request : {false, true}) {
        EXPECT_EQ(centre->permission(app, request), "granted");
    }
    desktop->server_answers = false;
    for (bool request : {false, true}) {
        EXPECT_EQ(centre->permission(app, request), "unavailable");
    }
    EXPECT_EQ(centre->send(app, notice).error().sentence, not_allowed);
    EXPECT_TRUE(desktop->shown.empty());
}

TEST_F(TaskNotificationCentreTest, WithoutADesktopSessionNothingIsSentOrQueued) {
    desktop->has_session = false;
    EXPECT_EQ(centre->centre().error().sentence, no_session);
    EXPECT_EQ(centre->permission(app, false).error().sentence, no_session);
    EXPECT_EQ(centre->send(app, notice).error().sentence, no_session);
    EXPECT_TRUE(centre->take_activations().empty());
}

TEST_F(TaskNotificationCentreTest, AnInvalidNoticeNeverReachesTheDesktop) {
    notice.body = std::string(241, 'b');
    EXPECT_EQ(centre->send(app, notice).error().sentence, "Invalid task notification identity or text.");
    EXPECT_TRUE(desktop->shown.empty());
}

TEST_F(TaskNotificationCentreTest, TheDesktopsOwnErrorIsPassedOn) {
    desktop->show_error = "org.freedesktop.Notifications.Error: too many notifications";
    EXPECT_EQ(centre->send(app, notice).error().sentence, *desktop->show_error);
}

TEST_F(TaskNotificationCentreTest, WorkTheMainThreadDropsOrNeverRunsEndsInItsSentence) {
    DroppingApp dropping;
    EXPECT_EQ(centre->permission(dropping, true).error().sentence,
              "Desktop notification permission callback ended unexpectedly.");
    EXPECT_EQ(centre->send(dropping, notice).error().sentence,
              "Desktop notification permission callback ended unexpectedly.");

    StalledApp stalled;
    EXPECT_EQ(centre->permission(stalled, false).error().sentence,
              "The desktop did not finish checking notification permission. Open Brivet and retry.");
    // A late answer is dropped, not delivered to a caller that gave up.
    for (auto& task : stalled.held) task();
}

TEST_F(TaskNotificationCentreTest, DeliveryThatIsNeverAcknowledgedOrIsDroppedEndsInItsSentence) {
    // Permission is read first; only the delivery itself goes unanswered.
    class DeliveryStalls : public testing::RecordingApp {
    public:
        explicit DeliveryStalls(bool drop) : drop_(drop) {}
        void run_on_main(std::function<void()> task) override {
            if (++calls_ == 1) return task();
            if (!drop_) held_.push_back(std::move(task));
        }

    private:
        bool drop_;
        int calls_ = 0;
        std::vector<std::function<void()>> held_;
    };
    DeliveryStalls stalled(false);
    EXPECT_EQ(centre->send(stalled, notice).error().sentence,
              "The desktop did not acknowledge the task notification. Open Brivet to review the task.");
    DeliveryStalls dropped(true);
    EXPECT_EQ(centre->send(dropped, notice).error().sentence, "Desktop notification callback ended unexpectedly.");
}

TEST_F(TaskNotificationCentreTest, AClickQueuesOnceButRaisesTheWindowEveryTime) {
    ASSERT_TRUE(centre->send(app, notice));
    desktop->clicks[0]();
    desktop->clicks[0]();

    EXPECT_EQ(app.shows, 2);
    ASSERT_EQ(app.events.size(), 2u);
    for (const auto& [event, payload] : app.events) {
        EXPECT_EQ(event, "brivet://task-attention-open");
        EXPECT_EQ(payload.dump(), R"({"id":"attention-1","conversationId":"conversation-1"})");
    }
    EXPECT_EQ(centre->take_activations(), (std::vector<Activation>{{"attention-1", "conversation-1"}}));
    EXPECT_TRUE(centre->take_activations().empty());
}

TEST_F(TaskNotificationCentreTest, TheQueueKeepsTheNewest32InOrder) {
    for (int i = 0; i < 33; ++i) {
        centre->opened(app, notification_identifier({"attention-" + std::to_string(i), "c"}));
    }
    auto taken = centre->take_activations();
    ASSERT_EQ(taken.size(), 32u);
    EXPECT_EQ(taken.front().id, "attention-1");
    EXPECT_EQ(taken.back().id, "attention-32");
    EXPECT_TRUE(centre->take_activations().empty());
}

TEST_F(TaskNotificationCentreTest, ClicksOnOtherNotificationsDoNothing) {
    for (const char* identifier : {R"(other:{"id":"a","conversationId":"c"})", R"(brivet-task:{"id":"a"})"}) {
        centre->opened(app, identifier);
    }
    EXPECT_EQ(app.shows, 0);
    EXPECT_TRUE(app.events.empty());
    EXPECT_TRUE(centre->take_activations().empty());
}

}  // namespace
}  // namespace brivet::task_notifications
