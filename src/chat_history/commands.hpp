#pragma once

namespace brivet {
class CommandTable;
}

namespace brivet::chat_history {

// chat_history_append, chat_history_read, chat_history_previews, chat_history_delete_batch.
void register_commands(CommandTable& table);

}  // namespace brivet::chat_history
