#pragma once

// What a module is handed when the application installs it. Every module has
// one entry point, `void install(ModuleContext&)`: it fills its state slots,
// registers its commands and adds its named start and exit steps.

#include "ipc/dialogs.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/module_state.hpp"
#include "ipc/usage_gate.hpp"

namespace brivet {

class CommandTable;

struct ModuleContext {
    CommandTable& commands;
    Lifecycle& lifecycle;
    // The slots of what the module keeps for the whole run (module_state.hpp).
    ModuleState& state;
    // How an executor of model requests reads and authorizes its usage permit.
    const PermitReader& usage_permits;
    // The window host's folder and file choosers.
    const Dialogs& dialogs;
};

using ModuleInstaller = void (*)(ModuleContext&);

}  // namespace brivet
