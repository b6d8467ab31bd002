#include "task_notifications/commands.hpp"

#include <memory>

#include "agent_runs/executable_lookup.hpp"
#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "platform/notifications.hpp"
#include "task_notifications/centre.hpp"
#include "task_notifications/settings_opener.hpp"

namespace brivet::task_notifications {

void register_commands(CommandTable& table, std::shared_ptr<TaskNotificationCentre> centre) {
    table.async("task_notification_permission", {"request"},
                [centre](const Args& args, CommandContext& context) -> Result<Json> {
                    auto request = TRY(args.boolean("request"));
                    auto state = TRY(centre->permission(context.app, request));
                    return Json(state);
                });

    table.async("send_task_notification", {"id", "conversationId", "title", "body"},
                [centre](const Args& args, CommandContext& context) -> Result<Json> {
                    TaskNotice notice;
                    for (auto [key, field] : {std::pair{"id", &notice.activation.id},
                                              std::pair{"conversationId", &notice.activation.conversation_id},
                                              std::pair{"title", &notice.title}, std::pair{"body", &notice.body}}) {
                        auto text = TRY(args.string(key));
                        *field = std::move(text);
                    }
                    TRY(centre->send(context.app, notice));
                    return Json(nullptr);
                });

    table.sync("take_task_notification_activations", {}, [centre](const Args&, CommandContext&) -> Result<Json> {
        Json taken = Json::array();
        for (const auto& activation : centre->take_activations()) taken.push_back(to_json(activation));
        return taken;
    });

    table.async("open_task_notification_settings", {}, [](const Args&, CommandContext&) -> Result<Json> {
        try {
            TRY(open_notification_settings([](std::string_view name) { return find_binary(name); }));
            return Json(nullptr);
        } catch (const std::exception&) {
            return fail("Notification settings could not be opened.");
        }
    });
}

void install(CommandTable& table, Lifecycle& lifecycle) {
    auto centre = TaskNotificationCentre::create(notifications::session_notifier("Brivet"));
    register_commands(table, centre);
    lifecycle.start_notification_centre = [centre](CommandContext&) { return centre->centre(); };
}

}  // namespace brivet::task_notifications
