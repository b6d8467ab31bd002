#pragma once

// A conversation journal as bytes and as replayed messages: splitting the file
// into lines, telling a torn tail from damage, and the replay that proves the
// lines consistent. No I/O here.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chat_history/records.hpp"
#include "common/result.hpp"

namespace brivet::chat_history {

// One line (the JSON of one event, without its line feed).
inline constexpr std::size_t line_limit = 1'064'960;
inline constexpr std::size_t journal_event_limit = 100'000;
inline constexpr std::size_t journal_byte_limit = 268'435'456;

// The messages of one conversation as its events leave them: each id once,
// with its latest state, remembered in the order ids first appeared.
class Conversation {
public:
    // The update rules against the current state of the message, if any.
    Result<void> check(const LocalChatMessage& incoming) const;
    // Only after `check` accepted the message.
    void apply(const LocalChatMessage& incoming);

    const LocalChatMessage* find(const std::string& id) const;
    std::size_t size() const { return messages_.size(); }

    // By createdAt, ascending; equal timestamps keep first-appearance order.
    std::vector<const LocalChatMessage*> ordered() const;

private:
    std::vector<LocalChatMessage> messages_;
    std::vector<DateKey> keys_;
    std::unordered_map<std::string, std::size_t> positions_;
};

// One journal file, parsed.
struct Journal {
    std::vector<ChatJournalEvent> events;  // distinct events in file order
    std::unordered_map<std::string, std::size_t> event_positions;  // eventId to index in events
    Conversation conversation;             // the events replayed
    std::string fragment;                  // the bytes of a torn tail, empty when there is none
    std::size_t intact_length = 0;         // bytes up to the end of the last complete record
    bool missing_newline = false;          // the last complete record has no line feed

    const ChatJournalEvent* find_event(const std::string& event_id) const;
    // Records an event that passed every check, after its line was written.
    void add(ChatJournalEvent event);
};

// Reads every line of a journal of the conversation. Fails with the reason of
// the first fault; a torn tail is kept aside in `fragment`, not refused.
Result<Journal> parse_journal(std::string_view bytes, std::string_view conversation_id);

// The messages the events leave, ordered by createdAt (stable), or the reason
// an event breaks the update rules.
Result<std::vector<LocalChatMessage>> materialize(const std::vector<ChatJournalEvent>& events);

}  // namespace brivet::chat_history
