#include "app/modules.hpp"

#include "app/app_info.hpp"
#include "app/command_table.hpp"
#include "app/lifecycle.hpp"
#include "chat_history/commands.hpp"
#include "runtime_events/commands.hpp"

namespace brivet {

void install_modules(CommandTable& commands, [[maybe_unused]] Lifecycle& lifecycle) {
    register_app_info(commands);
    chat_history::register_commands(commands);
    runtime_events::register_commands(commands);
}

}  // namespace brivet
