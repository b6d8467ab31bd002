#pragma once

namespace brivet {

class CommandTable;
class ModuleState;
struct Dialogs;
struct Lifecycle;

// The window host's own folder and file choosers.
Dialogs host_dialogs();

// Every module's state, commands and start-up or exit steps, in one place;
// the modules that ask the user for a path use the window host's choosers,
// or `dialogs` where given.
void install_modules(CommandTable& commands, Lifecycle& lifecycle, ModuleState& state);
void install_modules(CommandTable& commands, Lifecycle& lifecycle, ModuleState& state, const Dialogs& dialogs);

}  // namespace brivet
