#pragma once

// What a conversation journal holds: the scope that partitions the local
// stores, the journal line and the message it carries, and the pure checks
// every line passes before it is read or written. No I/O here.
//
// Failures are bare reasons ("invalid UTC timestamp"); the store that reports
// them adds its own prefix.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "common/workspace_scope.hpp"

namespace brivet::chat_history {

// Byte limits of the ids this module checks.
inline constexpr std::size_t scope_id_limit = 512;     // workspaceId, userId
inline constexpr std::size_t api_origin_limit = 2048;  // apiOrigin
inline constexpr std::size_t record_id_limit = 256;    // every id inside a journal record

// True when the text is a usable id: not empty, no Unicode white space at
// either end, at most `max_bytes` UTF-8 bytes, no C0 or C1 control character
// anywhere. Invalid UTF-8 is never an id. Callers report their own sentence.
bool identifier(std::string_view text, std::size_t max_bytes);

using ChatScope = WorkspaceScope;

// "invalid workspace/user/origin scope" unless all three fields are identifiers.
Result<void> validate_scope(const ChatScope& scope);

// {"workspaceId":...,"userId":...,"apiOrigin":...}: compact, in this key order,
// only the quotation mark and the backslash escaped. "could not encode scope"
// when a field cannot be written that way (a control character, invalid UTF-8).
Result<std::string> canonical_scope_json(const ChatScope& scope);

// The name of a scope on disk: lower-case hex SHA-256 of the canonical
// serialisation. Every per-scope store (conversation journals, projects, jobs,
// remote runs, usage ledgers) derives its names from this one function.
// Checks the scope first: "invalid workspace/user/origin scope", then
// "could not encode scope".
Result<std::string> chat_scope_hash(const ChatScope& scope);

// A JSON object with exactly the three keys, each a string.
json::Read<ChatScope> read_chat_scope(const Json& value);

// Sort key of a journal timestamp; the 20-character form has millisecond 0.
struct DateKey {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    auto operator<=>(const DateKey&) const = default;
};

// "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DDTHH:MM:SS.mmmZ". "invalid UTC timestamp"
// for the wrong shape, "invalid calendar date" for a date or time that does not exist.
Result<DateKey> date_key(std::string_view text);

enum class EventKind { MessageUpsert };
enum class MessageRole { User, Assistant };
enum class MessageStatus { Sent, Working, Complete, Failed, Interrupted };

std::string_view to_string(EventKind kind);
std::string_view to_string(MessageRole role);
std::string_view to_string(MessageStatus status);

// Who moderated a message and under which deletion request.
struct DeletionAudit {
    std::string actor_id;
    std::string request_id;

    bool operator==(const DeletionAudit&) const = default;
};

// An image in the media store, named by the SHA-256 of its bytes.
struct MediaReference {
    std::string id;
    std::string mime_type;
    std::uint64_t byte_length = 0;

    bool operator==(const MediaReference&) const = default;
};

struct LocalChatImage {
    MediaReference media;
    std::optional<std::string> alt;

    bool operator==(const LocalChatImage&) const = default;
};

// One message as the journal keeps it. Optional fields are absent, never null.
struct LocalChatMessage {
    std::string id;
    std::string conversation_id;
    std::string sender_id;
    std::string body;
    std::string created_at;
    MessageStatus status = MessageStatus::Sent;
    std::optional<MessageRole> role;
    std::optional<std::string> turn_id;
    std::optional<std::string> model;
    std::optional<std::string> response_model;
    std::optional<std::string> error;
    std::optional<bool> deleted;
    std::optional<DeletionAudit> deletion;
    std::optional<std::vector<LocalChatImage>> images;
    std::optional<std::string> reply_to_message_id;
    std::optional<std::uint8_t> event_depth;
    std::optional<std::string> content_format;
    std::optional<std::string> on_behalf_of_brivet_id;
    std::optional<std::string> runtime_event_id;

    bool operator==(const LocalChatMessage&) const = default;
};

// One journal line: the full new state of one message.
struct ChatJournalEvent {
    std::uint8_t version = 1;
    std::string event_id;
    std::string thread_id;
    std::string occurred_at;
    EventKind kind = EventKind::MessageUpsert;
    LocalChatMessage message;

    bool operator==(const ChatJournalEvent&) const = default;
};

// Strict readers: undeclared, missing or mistyped keys are refused with a
// description of the fault; null reads as an absent optional field.
json::Read<LocalChatMessage> read_message(const Json& value);
json::Read<ChatJournalEvent> read_event(const Json& value);

// Compact JSON in declaration order, optional fields omitted when absent.
// Nothing when a string is not valid UTF-8.
std::optional<std::string> serialize_event(const ChatJournalEvent& event);
std::optional<std::string> serialize_message(const LocalChatMessage& message);

// "invalid or oversized message", "invalid chat image reference", or a date_key reason.
Result<void> validate_message(const LocalChatMessage& message);

// "invalid event or mismatched conversation", a date_key reason, or a
// validate_message reason.
Result<void> validate_event(const ChatJournalEvent& event, std::string_view conversation_id);

// Whether `incoming` may replace `stored`, a message already in the conversation.
Result<void> check_update(const LocalChatMessage& stored, const LocalChatMessage& incoming);

// The conversation list's summary of one conversation.
struct ConversationPreview {
    std::string last_message_preview;
    std::string updated_at;

    bool operator==(const ConversationPreview&) const = default;
};

// The message as one line of at most 180 characters for the conversation list.
std::string preview_text(const LocalChatMessage& message);

}  // namespace brivet::chat_history
