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
        auto event = read_event(item);
        if (!event) return std::unexpected(event.error());
        events.push_back(std::move(*event));
    }
    return events;
}

Result<Json> append_command(const Args& args, CommandContext&) {
    auto scope = args.read("scope", read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto event = args.read("event", read_event);
    if (!event) return std::unexpected(event.error());
    if (auto appended = chat_history_append(*scope, *event); !appended) return std::unexpected(appended.error());
    return Json(nullptr);
}

Result<Json> read_command(const Args& args, CommandContext&) {
    auto scope = args.read("scope", read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto conversation_id = args.string("conversationId");
    if (!conversation_id) return std::unexpected(conversation_id.error());
    auto messages = chat_history_read(*scope, *conversation_id);
    if (!messages) return std::unexpected(messages.error());
    Json out = Json::array();
    for (const auto& message : *messages) out.push_back(message_json(message));
    return out;
}

Result<Json> previews_command(const Args& args, CommandContext&) {
    auto scope = args.read("scope", read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto previews = chat_history_previews(*scope);
    if (!previews) return std::unexpected(previews.error());
    Json out = Json::object();  // the map's order: conversation ids in byte order
    for (const auto& [conversation_id, preview] : *previews) {
        out[conversation_id] =
            Json{{"lastMessagePreview", preview.last_message_preview}, {"updatedAt", preview.updated_at}};
    }
    return out;
}

Result<Json> delete_batch_command(const Args& args, CommandContext&) {
    auto scope = args.read("scope", read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto events = args.read("events", read_events);
    if (!events) return std::unexpected(events.error());
    if (auto deleted = chat_history_delete_batch(*scope, *events); !deleted) return std::unexpected(deleted.error());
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
