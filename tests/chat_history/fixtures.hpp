#pragma once

// Small builders for journal tests and benchmarks: a scope, events with
// sensible defaults, and the files a scope's journals live in.

#include <cstdio>
#include <filesystem>
#include <string>

#include "chat_history/journal_files.hpp"
#include "chat_history/records.hpp"
#include "support/files.hpp"

namespace brivet::testing {

inline chat_history::ChatScope test_scope() { return {"workspace 1", "user-1", "https://api.example.test/v1"}; }

// A message of the conversation, created at second `second` of a fixed minute.
inline chat_history::LocalChatMessage message(const std::string& id, int second = 0,
                                              const std::string& conversation = "conversation-1") {
    chat_history::LocalChatMessage m;
    m.id = id;
    m.conversation_id = conversation;
    m.sender_id = "owner";
    m.body = "Hello " + id;
    char created[32];
    std::snprintf(created, sizeof created, "2024-05-01T10:%02d:%02d.000Z", second / 60 % 60, second % 60);
    m.created_at = created;
    m.status = chat_history::MessageStatus::Sent;
    m.role = chat_history::MessageRole::User;
    return m;
}

inline chat_history::ChatJournalEvent event(const std::string& event_id, chat_history::LocalChatMessage m) {
    chat_history::ChatJournalEvent e;
    e.event_id = event_id;
    e.thread_id = m.conversation_id;
    e.occurred_at = "2024-05-01T10:00:00Z";
    e.message = std::move(m);
    return e;
}

inline std::string line_of(const chat_history::ChatJournalEvent& e) { return *chat_history::serialize_event(e); }

// Where the store keeps a conversation's journal under the data directory.
inline std::filesystem::path journal_file(const std::filesystem::path& data_dir, const std::string& conversation,
                                          const chat_history::ChatScope& scope = test_scope()) {
    return *chat_history::journal_path(data_dir, scope, conversation);
}

inline int mode_of(const std::filesystem::path& path) {
    return static_cast<int>(std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::mask);
}

}  // namespace brivet::testing
