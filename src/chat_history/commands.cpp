#include "chat_history/commands.hpp"

#include "chat_history/journal.hpp"
#include "chat_history/records.hpp"
#include "ipc/command_table.hpp"

namespace brivet::chat_history {
namespace {

json::Read<std::vector<ChatJournalEvent>> read_events(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<ChatJournalEvent> events;
    events.reserve(value.size());
    for (const auto& item : value) {
        auto event = TRY(read_event(item));
        events.push_back(std::move(event));
    }
    return events;
}

Result<Json> append_command(const Args& args, CommandContext&) {
    auto scope = TRY(args.read("scope", read_chat_scope));
    auto event = TRY(args.read("event", read_event));
    TRY(chat_history_append(scope, event));
    return Json(nullptr);
}

Result<Json> read_command(const Args& args, CommandContext&) {
    auto scope = TRY(args.read("scope", read_chat_scope));
    auto conversation_id = TRY(args.string("conversationId"));
    auto messages = TRY(chat_history_read(scope, conversation_id));
    Json out = Json::array();
    for (const auto& message : messages) out.push_back(message_json(message));
    return out;
}

Result<Json> previews_command(const Args& args, CommandContext&) {
    auto scope = TRY(args.read("scope", read_chat_scope));
    auto previews = TRY(chat_history_previews(scope));
    Json out = Json::object();  // the map's order: conversation ids in byte order
    for (const auto& [conversation_id, preview] : previews) {
        out[conversation_id] =
            Json{{"lastMessagePreview", preview.last_message_preview}, {"updatedAt", preview.updated_at}};
    }
    return out;
}

Result<Json> delete_batch_command(const Args& args, CommandContext&) {
    auto scope = TRY(args.read("scope", read_chat_scope));
    auto events = TRY(args.read("events", read_events));
    TRY(chat_history_delete_batch(scope, events));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("chat_history_append", {"scope", "event"}, append_command);
    table.sync("chat_history_read", {"scope", "conversationId"}, read_command);
    table.sync("chat_history_previews", {"scope"}, previews_command);
    table.sync("chat_history_delete_batch", {"scope", "events"}, delete_batch_command);
}

}  // namespace brivet::chat_history
