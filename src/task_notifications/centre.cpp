#include "task_notifications/centre.hpp"

#include <spdlog/spdlog.h>

#include <future>
#include <optional>
#include <variant>

#include "common/json.hpp"
#include "ipc/app_handle.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/log.hpp"
#include "platform/notifications.hpp"

namespace brivet::task_notifications {
namespace {

constexpr const char* no_desktop_session = "Run Brivet in a desktop session to use desktop notifications.";
constexpr const char* permission_ended = "Desktop notification permission callback ended unexpectedly.";
constexpr const char* permission_timed_out =
    "The desktop did not finish checking notification permission. Open Brivet and retry.";
// Notifications are allowed exactly when a notification service answers.
constexpr const char* not_allowed =
    "No notification service answered on this computer. Start your desktop’s notification service, then retry.";
constexpr const char* delivery_timed_out =
    "The desktop did not acknowledge the task notification. Open Brivet to review the task.";
constexpr const char* delivery_ended = "Desktop notification callback ended unexpectedly.";

// The answer of one call into the desktop, sent from the main loop to the
// waiting caller. Only the first answer gets through; one that arrives after
// the caller gave up goes nowhere. Dropping the slot unanswered (the main
// loop discarded the work) tells the caller that the callback ended.
template <class T>
class CompletionSlot {
public:
    explicit CompletionSlot(std::promise<T> sender) : sender_(std::optional<std::promise<T>>(std::move(sender))) {}

    void send(T value) {
        auto sender = sender_.lock();
        if (!sender || !**sender) return;
        std::promise<T> promise = std::move(***sender);
        (*sender)->reset();
        promise.set_value(std::move(value));
    }

private:
    BreakableMutex<std::optional<std::promise<T>>> sender_;
};

struct TimedOut {};
struct Ended {};

// A slot for one answer, and the caller's end of it.
template <class T>
std::pair<std::shared_ptr<CompletionSlot<T>>, std::future<T>> completion_channel() {
    std::promise<T> sender;
    auto receiver = sender.get_future();
    return {std::make_shared<CompletionSlot<T>>(std::move(sender)), std::move(receiver)};
}

template <class T>
std::variant<T, TimedOut, Ended> wait_for(std::future<T>& answer, std::chrono::milliseconds limit) {
    if (answer.wait_for(limit) != std::future_status::ready) return TimedOut{};
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return Ended{};
    }
}

// Past the caller's own limit, so a silent server shows as a time-out rather
// than as a missing server.
constexpr std::chrono::milliseconds probe_grace{1000};

}  // namespace

std::shared_ptr<TaskNotificationCentre> TaskNotificationCentre::create(
    std::unique_ptr<notifications::DesktopNotifier> notifier, CentreLimits limits) {
    return std::shared_ptr<TaskNotificationCentre>(new TaskNotificationCentre(std::move(notifier), limits));
}

TaskNotificationCentre::TaskNotificationCentre(std::unique_ptr<notifications::DesktopNotifier> notifier,
                                               CentreLimits limits)
    : notifier_(std::move(notifier)), limits_(limits) {}

TaskNotificationCentre::~TaskNotificationCentre() = default;

Result<void> TaskNotificationCentre::centre() {
    if (auto connected = notifier_->connect(); !connected) {
        log::module("task_notifications")->warn("desktop notifications: {}", connected.error());
        return fail(no_desktop_session);
    }
    return {};
}

Result<std::string> TaskNotificationCentre::permission(AppHandle& app, bool request) {
    using Answer = Result<std::string>;
    auto [slot, answer] = completion_channel<Answer>();
    auto limit = request ? limits_.permission_request : limits_.permission_read;
    app.run_on_main([self = shared_from_this(), slot, limit] {
        if (auto connected = self->centre(); !connected) {
            slot->send(std::unexpected(connected.error()));
            return;
        }
        self->notifier_->probe_server(limit + probe_grace, [slot](bool answered) {
            slot->send(std::string(answered ? "granted" : "unavailable"));
        });
    });
    slot.reset();
    auto outcome = wait_for(answer, limit);
    if (std::holds_alternative<TimedOut>(outcome)) return fail(permission_timed_out);
    if (std::holds_alternative<Ended>(outcome)) return fail(permission_ended);
    return std::get<Answer>(std::move(outcome));
}

Result<void> TaskNotificationCentre::send(AppHandle& app, const TaskNotice& notice) {
    if (auto valid = validate(notice); !valid) return valid;
    auto state = TRY(permission(app, false));
    if (state != "granted") return fail(not_allowed);

    notifications::Notice shown{notice.title, notice.body, notification_identifier(notice.activation)};
    using Answer = Result<void>;
    auto [slot, answer] = completion_channel<Answer>();
    app.run_on_main([self = shared_from_this(), app = &app, slot, shown = std::move(shown)] {
        if (auto connected = self->centre(); !connected) {
            slot->send(std::unexpected(connected.error()));
            return;
        }
        // The desktop keeps the click handler for as long as the notification
        // lives, which may be longer than this centre in tests.
        auto on_click = [weak = std::weak_ptr(self), app, identifier = shown.identifier] {
            if (auto centre = weak.lock()) centre->opened(*app, identifier);
        };
        auto delivered = self->notifier_->show(shown, std::move(on_click));
        slot->send(delivered ? Answer() : Answer(std::unexpected(Error{delivered.error()})));
    });
    slot.reset();
    auto outcome = wait_for(answer, limits_.delivery);
    if (std::holds_alternative<TimedOut>(outcome)) return fail(delivery_timed_out);
    if (std::holds_alternative<Ended>(outcome)) return fail(delivery_ended);
    return std::get<Answer>(std::move(outcome));
}

void TaskNotificationCentre::opened(AppHandle& app, std::string_view identifier) {
    auto activation = parse_identifier(identifier);
    if (!activation) return;
    pending_.add(*activation);
    app.show_main_window();
    app.emit(attention_open_event, to_json(*activation));
}

}  // namespace brivet::task_notifications
