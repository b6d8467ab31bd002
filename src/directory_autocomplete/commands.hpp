#pragma once

namespace brivet {
class CommandTable;
struct Dialogs;
struct ModuleContext;
}  // namespace brivet

namespace brivet::directory_autocomplete {

// `list_directory_references` and `pick_channel_directory`, which asks the
// user through `dialogs`.
void register_commands(CommandTable& table, const Dialogs& dialogs);

// The module's entry point: the commands above with the window host's dialogs.
void install(ModuleContext& context);

}  // namespace brivet::directory_autocomplete
