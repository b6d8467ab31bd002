#pragma once

#include "ipc/command_table.hpp"

namespace brivet::brivet_versions {

class Repositories;

// The five version commands, running against the given store (the process's
// store in the application; a private one in tests).
void register_commands(CommandTable& table, Repositories& repositories);

}  // namespace brivet::brivet_versions
