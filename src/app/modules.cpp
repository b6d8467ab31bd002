#include "app/modules.hpp"

#include "app/app_info.hpp"
#include "app/command_table.hpp"
#include "app/lifecycle.hpp"
#include "brivet_versions/brivet_versions.hpp"

namespace brivet {

void install_modules(CommandTable& commands, [[maybe_unused]] Lifecycle& lifecycle) {
    register_app_info(commands);
    brivet_versions::register_commands(commands);
}

}  // namespace brivet
