#pragma once

// What a module is handed when the application installs it. Every module has
// one entry point, `void install(ModuleContext&)`: it registers its commands
// and adds its named start and exit steps.

#include "ipc/dialogs.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/usage_gate.hpp"

namespace brivet {

class CommandTable;

struct ModuleContext {
    CommandTable& commands;
    Lifecycle& lifecycle;
    // How an executor of model requests reads and authorizes its usage permit.
    const PermitReader& usage_permits;
    // The window host's folder and file choosers.
    const Dialogs& dialogs;
};

using ModuleInstaller = void (*)(ModuleContext&);

}  // namespace brivet
