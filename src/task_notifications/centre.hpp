#pragma once

// Task notifications on the desktop: asking whether they can be shown,
// showing one, and turning a click into an activation for the interface.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "task_notifications/activation.hpp"
#include "task_notifications/pending_activations.hpp"

namespace brivet {
class AppHandle;
namespace notifications {
class DesktopNotifier;
}
}  // namespace brivet

namespace brivet::task_notifications {

inline constexpr std::string_view attention_open_event = "brivet://task-attention-open";

// How long a caller waits for the desktop before giving up.
struct CentreLimits {
    std::chrono::milliseconds permission_read{std::chrono::seconds(15)};
    std::chrono::milliseconds permission_request{std::chrono::seconds(120)};
    std::chrono::milliseconds delivery{std::chrono::seconds(15)};
};

// One per process. Every call into the desktop runs on the main thread
// through the app handle; callers on other threads wait for its answer with
// a time limit and never block the main thread themselves.
class TaskNotificationCentre : public std::enable_shared_from_this<TaskNotificationCentre> {
public:
    static std::shared_ptr<TaskNotificationCentre> create(std::unique_ptr<notifications::DesktopNotifier> notifier,
                                                          CentreLimits limits = {});
    ~TaskNotificationCentre();

    // Main thread: connects to the desktop's notification service. Start-up
    // calls it once; permission and sending call it again each time.
    Result<void> centre();

    // Not on the main thread. "granted" when a notification server answers,
    // "unavailable" otherwise; asking (`request`) has nothing more to ask on
    // this desktop and reads the same state, with the longer time limit.
    Result<std::string> permission(AppHandle& app, bool request);

    // Not on the main thread. Checks the notice, requires "granted" (never
    // asks), and delivers it.
    Result<void> send(AppHandle& app, const TaskNotice& notice);

    // Main loop: a click on a notification with this identifier. An
    // activation of ours is queued (once), then "main" is raised and the
    // interface told, for a repeated click too.
    void opened(AppHandle& app, std::string_view identifier);

    std::vector<Activation> take_activations() { return pending_.take(); }

private:
    TaskNotificationCentre(std::unique_ptr<notifications::DesktopNotifier> notifier, CentreLimits limits);

    std::unique_ptr<notifications::DesktopNotifier> notifier_;
    CentreLimits limits_;
    PendingActivations pending_;
};

}  // namespace brivet::task_notifications
