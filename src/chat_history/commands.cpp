/*
 * Exposes the conversation journal to the interface as five asynchronous commands. Each pairs an
 * argument struct, whose fields() table ties JSON keys to members and readers, with a handler that
 * takes the shared ChatJournal from the state and passes the parsed arguments to a chat_history
 * function. The three handlers that change the journal answer null, the preview handler builds an
 * object, and the read handler returns a stream to be run afterwards. install puts the ChatJournal
 * into the state before it registers the commands, because the handlers expect to find it there.
 */
#include "chat_history/commands.hpp"

#include "chat_history/journal.hpp"
#include "chat_history/records.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"

namespace brivet::chat_history {
namespace {

// Stops at the first element that read_event rejects, so no part of a malformed batch reaches the
// journal. An empty array passes here and is refused later by the journal's batch size check.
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

// Carries no conversation id of its own: the journal takes it from the event's thread_id.
struct AppendArguments {
    ChatScope scope;
    ChatJournalEvent event;
    static ArgumentFields<AppendArguments> fields() {
        return {field("scope", &AppendArguments::scope, read_chat_scope),
                field("event", &AppendArguments::event, read_event)};
    }
};

Result<Json> append_command(const AppendArguments& args, CommandContext& context) {
    TRY(chat_history_append(context.state.get<ChatJournal>(), args.scope, args.event));
    return Json(nullptr);
}

// The first event's thread_id selects the conversation, and the other events are validated against
// it.
struct AppendBatchArguments {
    ChatScope scope;
    std::vector<ChatJournalEvent> events;
    static ArgumentFields<AppendBatchArguments> fields() {
        return {field("scope", &AppendBatchArguments::scope, read_chat_scope),
                field("events", &AppendBatchArguments::events, read_events)};
    }
};

Result<Json> append_batch_command(const AppendBatchArguments& args, CommandContext& context) {
    TRY(chat_history_append_batch(context.state.get<ChatJournal>(), args.scope, args.events));
    return Json(nullptr);
}

struct ReadArguments {
    ChatScope scope;
    std::string conversation_id;
    static ArgumentFields<ReadArguments> fields() {
        return {field("scope", &ReadArguments::scope, read_chat_scope),
                field("conversationId", &ReadArguments::conversation_id)};
    }
};

// The messages go to the page as they are read (JsonTextStream).
Result<CommandAnswer> read_command(const ReadArguments& args, CommandContext& context) {
    // The lambda outlives this call, so it holds its own copy of args; the journal is captured by
    // reference because the module state owns it. A failure while reading comes out of the stream,
    // not out of this handler.
    return JsonTextStream{[&journal = context.state.get<ChatJournal>(), args](const JsonTextStream::Item& item) {
        return chat_history_write_texts(journal, args.scope, args.conversation_id, item);
    }};
}

struct PreviewsArguments {
    ChatScope scope;
    static ArgumentFields<PreviewsArguments> fields() {
        return {field("scope", &PreviewsArguments::scope, read_chat_scope)};
    }
};

Result<Json> previews_command(const PreviewsArguments& args, CommandContext& context) {
    // Conversations with no visible message are absent from the map, and so from the answer.
    auto previews = TRY(chat_history_previews(context.state.get<ChatJournal>(), args.scope));
    // Made an object up front, so a scope without previews answers {} and not null.
    Json out = Json::object();  // the map's order: conversation ids in byte order
    for (const auto& [conversation_id, preview] : previews) {
        out[conversation_id] =
            Json{{"lastMessagePreview", preview.last_message_preview}, {"updatedAt", preview.updated_at}};
    }
    return out;
}

struct DeleteBatchArguments {
    ChatScope scope;
    std::vector<ChatJournalEvent> events;
    static ArgumentFields<DeleteBatchArguments> fields() {
        return {field("scope", &DeleteBatchArguments::scope, read_chat_scope),
                field("events", &DeleteBatchArguments::events, read_events)};
    }
};

Result<Json> delete_batch_command(const DeleteBatchArguments& args, CommandContext& context) {
    TRY(chat_history_delete_batch(context.state.get<ChatJournal>(), args.scope, args.events));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    // On the runtime, not the window's thread: a large conversation costs
    // seconds to read or rewrite, and the window must keep answering meanwhile.
    // The interface sends one conversation's calls one after another.
    table.async<AppendArguments>("chat_history_append", append_command);
    table.async<AppendBatchArguments>("chat_history_append_batch", append_batch_command);
    table.async<ReadArguments>("chat_history_read", read_command);
    table.async<PreviewsArguments>("chat_history_previews", previews_command);
    table.async<DeleteBatchArguments>("chat_history_delete_batch", delete_batch_command);
}

void install(ModuleContext& context) {
    context.state.manage<ChatJournal>();
    register_commands(context.commands);
}

}  // namespace brivet::chat_history
