#pragma once

#include <memory>

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::task_notifications {

class TaskNotificationCentre;

// The four task-notification commands, over one centre for the process, and
// the start-up step that connects that centre.
void install(ModuleContext& context);

// The commands alone, over a given centre.
void register_commands(CommandTable& table, std::shared_ptr<TaskNotificationCentre> centre);

}  // namespace brivet::task_notifications
