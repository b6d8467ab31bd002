#include "app/modules.hpp"

#include "app/app_info.hpp"
#include "app/command_table.hpp"
#include "app/lifecycle.hpp"
#include "credential_session/commands.hpp"
#include "featherless/commands.hpp"
#include "model_setup/commands.hpp"

namespace brivet {

void install_modules(CommandTable& commands, [[maybe_unused]] Lifecycle& lifecycle) {
    register_app_info(commands);
    credential_session::register_commands(commands);
    model_setup::register_commands(commands);
    featherless::register_commands(commands);
}

}  // namespace brivet
