// Writing journal records: compact JSON in declaration order, optional
// fields left out when absent.

#include <cstdint>

#include "chat_history/record_text.hpp"
#include "chat_history/records.hpp"

namespace brivet::chat_history {
namespace {

class RecordWriter {
public:
    explicit RecordWriter(std::string& out) : out_(out) {}

    void open() {
        out_ += '{';
        first_ = true;
    }
    void close() { out_ += '}'; }

    void key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }
    void string(std::string_view name, std::string_view value) {
        key(name);
        ok_ = append_quoted(out_, value) && ok_;
    }
    void optional_string(std::string_view name, const std::optional<std::string>& value) {
        if (value) string(name, *value);
    }
    void number(std::string_view name, std::uint64_t value) {
        key(name);
        out_ += std::to_string(value);
    }

    bool ok() const { return ok_; }
    std::string& out() { return out_; }

private:
    std::string& out_;
    bool first_ = true;
    bool ok_ = true;
};

void write_media(RecordWriter& writer, const MediaReference& media) {
    writer.open();
    writer.string("id", media.id);
    writer.string("mimeType", media.mime_type);
    writer.number("byteLength", media.byte_length);
    writer.close();
}

void write_message(std::string& out, const LocalChatMessage& m, bool& ok) {
    RecordWriter writer(out);
    writer.open();
    writer.string("id", m.id);
    writer.string("conversationId", m.conversation_id);
    writer.string("senderId", m.sender_id);
    writer.string("body", m.body);
    writer.string("createdAt", m.created_at);
    writer.string("status", to_string(m.status));
    if (m.role) writer.string("role", to_string(*m.role));
    writer.optional_string("turnId", m.turn_id);
    writer.optional_string("model", m.model);
    writer.optional_string("responseModel", m.response_model);
    writer.optional_string("error", m.error);
    if (m.deleted) {
        writer.key("deleted");
        out += *m.deleted ? "true" : "false";
    }
    if (m.deletion) {
        writer.key("deletion");
        RecordWriter audit(out);
        audit.open();
        audit.string("actorId", m.deletion->actor_id);
        audit.string("requestId", m.deletion->request_id);
        audit.close();
        ok = ok && audit.ok();
    }
    if (m.images) {
        writer.key("images");
        out += '[';
        bool first = true;
        for (const auto& image : *m.images) {
            if (!first) out += ',';
            first = false;
            RecordWriter item(out);
            item.open();
            item.key("media");
            RecordWriter media(out);
            write_media(media, image.media);
            item.optional_string("alt", image.alt);
            item.close();
            ok = ok && item.ok() && media.ok();
        }
        out += ']';
    }
    writer.optional_string("replyToMessageId", m.reply_to_message_id);
    if (m.event_depth) writer.number("eventDepth", *m.event_depth);
    writer.optional_string("contentFormat", m.content_format);
    writer.optional_string("onBehalfOfBrivetId", m.on_behalf_of_brivet_id);
    writer.optional_string("runtimeEventId", m.runtime_event_id);
    writer.close();
    ok = ok && writer.ok();
}

}  // namespace

std::optional<std::string> serialize_message(const LocalChatMessage& message) {
    std::string out;
    out.reserve(message.body.size() + 256);
    bool ok = true;
    write_message(out, message, ok);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> serialize_event(const ChatJournalEvent& event) {
    std::string out;
    out.reserve(event.message.body.size() + 384);
    RecordWriter writer(out);
    writer.open();
    writer.number("version", event.version);
    writer.string("eventId", event.event_id);
    writer.string("threadId", event.thread_id);
    writer.string("occurredAt", event.occurred_at);
    writer.string("kind", to_string(event.kind));
    writer.key("message");
    bool ok = writer.ok();
    write_message(out, event.message, ok);
    writer.close();
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace brivet::chat_history
