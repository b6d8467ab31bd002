#include "chat_history/line_reader.hpp"

#include <cstdint>
#include <string>

#include "common/json_scanner.hpp"

namespace brivet::chat_history {
namespace {

using json::once;

// Recursive descent over one record. Every reader skips the white space
// before its token and returns false on any fault. A required field given as
// null is missing: its reader refuses null like any other wrong type.
class LineReader {
public:
    explicit LineReader(std::string_view text) : scan_(text) {}

    bool event(ChatJournalEvent& e) {
        enum : unsigned { Version = 1, EventId = 2, ThreadId = 4, OccurredAt = 8, Kind = 16, Message = 32 };
        unsigned seen = 0;
        bool ok = scan_.object([&](std::string_view key) {
            if (key == "version") return once(seen, Version) && u8(e.version);
            if (key == "eventId") return once(seen, EventId) && string(e.event_id);
            if (key == "threadId") return once(seen, ThreadId) && string(e.thread_id);
            if (key == "occurredAt") return once(seen, OccurredAt) && string(e.occurred_at);
            if (key == "kind") return once(seen, Kind) && kind(e.kind);
            if (key == "message") return once(seen, Message) && message(e.message);
            return false;
        });
        return ok && seen == 63 && scan_.at_end();
    }

private:
    // --- records ---

    bool message(LocalChatMessage& m) {
        unsigned seen = 0;
        bool ok = scan_.object([&](std::string_view key) {
            if (key == "id") return once(seen, 1u << 0) && string(m.id);
            if (key == "conversationId") return once(seen, 1u << 1) && string(m.conversation_id);
            if (key == "senderId") return once(seen, 1u << 2) && string(m.sender_id);
            if (key == "body") return once(seen, 1u << 3) && string(m.body);
            if (key == "createdAt") return once(seen, 1u << 4) && string(m.created_at);
            if (key == "status") return once(seen, 1u << 5) && status(m.status);
            if (key == "role") return once(seen, 1u << 6) && optional(&LineReader::role, m.role);
            if (key == "turnId") return once(seen, 1u << 7) && optional(&LineReader::string, m.turn_id);
            if (key == "model") return once(seen, 1u << 8) && optional(&LineReader::string, m.model);
            if (key == "responseModel") return once(seen, 1u << 9) && optional(&LineReader::string, m.response_model);
            if (key == "error") return once(seen, 1u << 10) && optional(&LineReader::string, m.error);
            if (key == "deleted") return once(seen, 1u << 11) && optional(&LineReader::boolean, m.deleted);
            if (key == "deletion") return once(seen, 1u << 12) && optional(&LineReader::deletion, m.deletion);
            if (key == "images") return once(seen, 1u << 13) && optional(&LineReader::images, m.images);
            if (key == "replyToMessageId") {
                return once(seen, 1u << 14) && optional(&LineReader::string, m.reply_to_message_id);
            }
            if (key == "eventDepth") return once(seen, 1u << 15) && optional(&LineReader::u8, m.event_depth);
            if (key == "contentFormat") return once(seen, 1u << 16) && optional(&LineReader::string, m.content_format);
            if (key == "onBehalfOfBrivetId") {
                return once(seen, 1u << 17) && optional(&LineReader::string, m.on_behalf_of_brivet_id);
            }
            if (key == "runtimeEventId") {
                return once(seen, 1u << 18) && optional(&LineReader::string, m.runtime_event_id);
            }
            return false;
        });
        // The six required fields: id to status.
        return ok && (seen & 0x3F) == 0x3F;
    }

    bool deletion(DeletionAudit& audit) {
        unsigned seen = 0;
        bool ok = scan_.object([&](std::string_view key) {
            if (key == "actorId") return once(seen, 1) && string(audit.actor_id);
            if (key == "requestId") return once(seen, 2) && string(audit.request_id);
            return false;
        });
        return ok && seen == 3;
    }

    bool media(MediaReference& media) {
        unsigned seen = 0;
        bool ok = scan_.object([&](std::string_view key) {
            if (key == "id") return once(seen, 1) && string(media.id);
            if (key == "mimeType") return once(seen, 2) && string(media.mime_type);
            if (key == "byteLength") return once(seen, 4) && u64(media.byte_length);
            return false;
        });
        return ok && seen == 7;
    }

    bool image(LocalChatImage& image) {
        unsigned seen = 0;
        bool ok = scan_.object([&](std::string_view key) {
            if (key == "media") return once(seen, 1) && media(image.media);
            if (key == "alt") return once(seen, 2) && optional(&LineReader::string, image.alt);
            return false;
        });
        return ok && (seen & 1) == 1;
    }

    bool images(std::vector<LocalChatImage>& images) {
        return scan_.array([&] { return image(images.emplace_back()); });
    }

    bool status(MessageStatus& status) {
        std::string text;
        if (!string(text)) return false;
        if (text == "sent")
            status = MessageStatus::Sent;
        else if (text == "working")
            status = MessageStatus::Working;
        else if (text == "complete")
            status = MessageStatus::Complete;
        else if (text == "failed")
            status = MessageStatus::Failed;
        else if (text == "interrupted")
            status = MessageStatus::Interrupted;
        else
            return false;
        return true;
    }

    bool role(MessageRole& role) {
        std::string text;
        if (!string(text)) return false;
        if (text == "user")
            role = MessageRole::User;
        else if (text == "assistant")
            role = MessageRole::Assistant;
        else
            return false;
        return true;
    }

    bool kind(EventKind& kind) {
        std::string text;
        if (!string(text) || text != "message.upsert") return false;
        kind = EventKind::MessageUpsert;
        return true;
    }

    // --- fields ---

    template <class T>
    bool optional(bool (LineReader::*reader)(T&), std::optional<T>& target) {
        if (scan_.null()) {
            target.reset();
            return true;
        }
        return (this->*reader)(target.emplace());
    }

    // --- tokens ---

    bool string(std::string& out) { return scan_.string(out); }
    bool boolean(bool& out) { return scan_.boolean(out); }
    bool u64(std::uint64_t& out) { return scan_.u64(out); }

    bool u8(std::uint8_t& out) {
        std::uint64_t value;
        if (!scan_.u64(value) || value > 255) return false;
        out = static_cast<std::uint8_t>(value);
        return true;
    }

    json::Scanner scan_;
};

}  // namespace

bool read_event_line_into(std::string_view line, ChatJournalEvent& event) {
    // The required fields are all written by a line that reads; the optional
    // ones a line leaves out must not keep an earlier line's values.
    LocalChatMessage& m = event.message;
    m.role.reset();
    m.turn_id.reset();
    m.model.reset();
    m.response_model.reset();
    m.error.reset();
    m.deleted.reset();
    m.deletion.reset();
    m.images.reset();
    m.reply_to_message_id.reset();
    m.event_depth.reset();
    m.content_format.reset();
    m.on_behalf_of_brivet_id.reset();
    m.runtime_event_id.reset();
    return LineReader(line).event(event);
}

std::optional<ChatJournalEvent> read_event_line(std::string_view line) {
    ChatJournalEvent event;
    if (!LineReader(line).event(event)) return std::nullopt;
    return event;
}

}  // namespace brivet::chat_history
