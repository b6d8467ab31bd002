#pragma once

// The conversation journal: one append-only JSON Lines file per conversation
// and scope, under the data directory's "chats/v1/<scope hash>/". A
// conversation's messages are what replaying its journal leaves.
//
// Every operation holds the journal's lock (ChatJournal, the module's state)
// from start to end. A caller may hold its own store's lock while calling in
// (such a lock always comes before this one), but must never call in while
// already inside the journal.
// Failures are one sentence: "Local chat storage: " and the reason.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"

namespace brivet::chat_history {

// The journal's lock and what it remembers between operations (parsed
// journals, previews, read buffers). One for the program, kept in the module
// state; taken after a caller's own store lock (the project store's) where
// both are held, and nothing here takes another lock while holding it.
class ChatJournal {
public:
    struct State;

    ChatJournal();
    ~ChatJournal();
    ChatJournal(const ChatJournal&) = delete;
    ChatJournal& operator=(const ChatJournal&) = delete;

    BreakableMutex<State>& state();

private:
    std::unique_ptr<BreakableMutex<State>> state_;
};

// The current state of every message of the conversation, deleted ones
// included, ordered by createdAt (equal times keep the order the messages
// first appeared in). A scope or conversation never written reads as empty.
// This is also the reader other modules call.
Result<std::vector<LocalChatMessage>> chat_history_read(ChatJournal& journal, const ChatScope& scope,
                                                        std::string_view conversation_id);
// The same messages as their JSON texts (serialize_message), as the page is
// answered: each handed to `item` in that order once read, none kept as a
// value on the way. Holds the journal's lock until the last.
Result<void> chat_history_write_texts(ChatJournal& journal, const ChatScope& scope, std::string_view conversation_id,
                                      const std::function<void(std::string&&)>& item);

// The current state of one message of the conversation, deleted or not;
// nothing when the journal has none with this id. Reads no other message,
// so a lookup in a long conversation costs little once it is parsed.
Result<std::optional<LocalChatMessage>> chat_history_message(ChatJournal& journal, const ChatScope& scope,
                                                             std::string_view conversation_id,
                                                             std::string_view message_id);

// Appends one event once it is durably stored; an identical event already
// there is success without writing. Repairs a torn tail first, keeping the
// cut-off bytes in a fragment file beside the journal.
Result<void> chat_history_append(ChatJournal& journal, const ChatScope& scope, const ChatJournalEvent& event);

// Appends events of one conversation in order, as chat_history_append does
// each, with one write and one flush for them all: many messages stored at
// once (older history brought in) cost one flush, not one each. Events
// already there are skipped; every check runs before anything is written,
// and a batch that names one message or event twice is refused.
Result<void> chat_history_append_batch(ChatJournal& journal, const ChatScope& scope,
                                       const std::vector<ChatJournalEvent>& events);

// Marks messages of one conversation deleted, all of the batch or none of it:
// the journal is rewritten as its old bytes plus the new lines and replaced
// by a rename.
Result<void> chat_history_delete_batch(ChatJournal& journal, const ChatScope& scope,
                                       const std::vector<ChatJournalEvent>& events);

// The last visible message of each conversation of the scope, by conversation id.
Result<std::map<std::string, ConversationPreview>> chat_history_previews(ChatJournal& journal, const ChatScope& scope);

}  // namespace brivet::chat_history
