#include "task_notifications/commands.hpp"

#include <spdlog/spdlog.h>

#include <memory>

#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/module.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/log.hpp"
#include "platform/notifications.hpp"
#include "task_notifications/centre.hpp"
#include "task_notifications/settings_opener.hpp"

namespace brivet::task_notifications {

namespace {

struct PermissionArguments {
    bool request = false;
    static ArgumentFields<PermissionArguments> fields() { return {field("request", &PermissionArguments::request)}; }
};

struct SendArguments {
    static ArgumentFields<SendArguments> fields() {
        return {field("id", &SendArguments::id), field("conversationId", &SendArguments::conversation_id),
                field("title", &SendArguments::title), field("body", &SendArguments::body)};
    }
    std::string id;
    std::string conversation_id;
    std::string title;
    std::string body;
};

}  // namespace

void register_commands(CommandTable& table, std::shared_ptr<TaskNotificationCentre> centre) {
    table.async<PermissionArguments>(
        "task_notification_permission",
        [centre](const PermissionArguments& args, CommandContext& context) -> Result<Json> {
            auto state = TRY(centre->permission(context.app, args.request));
            return Json(state);
        });

    table.async<SendArguments>("send_task_notification",
                               [centre](const SendArguments& args, CommandContext& context) -> Result<Json> {
                                   TaskNotice notice;
                                   notice.activation.id = args.id;
                                   notice.activation.conversation_id = args.conversation_id;
                                   notice.title = args.title;
                                   notice.body = args.body;
                                   TRY(centre->send(context.app, notice));
                                   return Json(nullptr);
                               });

    table.sync<NoArguments>("take_task_notification_activations",
                            [centre](const NoArguments&, CommandContext&) -> Result<Json> {
                                Json taken = Json::array();
                                for (const auto& activation : centre->take_activations()) {
                                    taken.push_back(to_json(activation));
                                }
                                return taken;
                            });

    table.async<NoArguments>(
        "open_task_notification_settings", [](const NoArguments&, CommandContext&) -> Result<Json> {
            try {
                TRY(open_notification_settings([](std::string_view name) { return find_binary(name); }));
                return Json(nullptr);
            } catch (const std::exception&) {
                return fail("Notification settings could not be opened.");
            }
        });
}

void install(ModuleContext& context) {
    auto centre = TaskNotificationCentre::create(notifications::session_notifier("Brivet"));
    register_commands(context.commands, centre);
    // Notifications are optional: without a notification service the
    // application runs on, and says why in its log.
    context.lifecycle.on_start("task notification centre", Lifecycle::Phase::BeforePage, [centre](CommandContext&) {
        if (auto started = centre->centre(); !started) {
            log::module("task_notifications")->warn("Task notification setup: {}", started.error().sentence);
        }
    });
}

}  // namespace brivet::task_notifications
