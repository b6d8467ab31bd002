#pragma once

// The project tools' commands (list, link, read, save a brief) and the
// projects pane's reveal of a session file.

#include <memory>

#include "ipc/command_table.hpp"
#include "projects/services.hpp"
#include "projects/store.hpp"

namespace brivet::projects {

void register_source_commands(CommandTable& table, std::shared_ptr<ProjectStore> store,
                              std::shared_ptr<const ProjectServices> services);

}  // namespace brivet::projects
