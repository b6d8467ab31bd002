#pragma once

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::chat_history {

// chat_history_append, chat_history_read, chat_history_previews, chat_history_delete_batch.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table);

}  // namespace brivet::chat_history
