// Reading journal records from JSON: strict, field by field, the first
// fault reported.

#include <cstdint>
#include <initializer_list>

#include "chat_history/records.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/workspace_scope.hpp"

namespace brivet::chat_history {
namespace {

template <class T>
using Read = json::Read<T>;

template <class Enum>
Read<Enum> read_variant(const Json& value, std::initializer_list<std::pair<std::string_view, Enum>> variants) {
    if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    std::string expected;
    for (const auto& [name, variant] : variants) {
        if (text == name) return variant;
        if (!expected.empty()) expected += ", ";
        expected += "`" + std::string(name) + "`";
    }
    return std::unexpected("unknown variant `" + text + "`, expected one of " + expected);
}

Read<std::uint8_t> read_u8(const Json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= 255) return static_cast<std::uint8_t>(number);
    } else if (!value.is_number_integer()) {
        return std::unexpected(json::invalid_type(value, "u8"));
    }
    return std::unexpected("invalid value: " + json::describe(value) + ", expected u8");
}

template <class T, class Reader>
Read<std::optional<T>> optional_field(const json::StrictObject& object, std::string_view key, Reader reader) {
    const Json* value = object.optional(key);
    if (!value) return std::optional<T>();
    auto read = TRY(reader(*value));
    return std::optional<T>(std::move(read));
}

template <class Reader>
auto required_field(const json::StrictObject& object, std::string_view key, Reader reader)
    -> std::invoke_result_t<Reader, const Json&> {
    auto value = TRY(object.required(key));
    return reader(*value);
}

Read<DeletionAudit> read_deletion(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "DeletionAudit", {"actorId", "requestId"}));
    DeletionAudit audit;
    auto actor = TRY(object.string("actorId"));
    audit.actor_id = std::move(actor);
    auto request = TRY(object.string("requestId"));
    audit.request_id = std::move(request);
    return audit;
}

Read<MediaReference> read_media(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "MediaReference", {"id", "mimeType", "byteLength"}));
    MediaReference media;
    auto id = TRY(object.string("id"));
    media.id = std::move(id);
    auto mime = TRY(object.string("mimeType"));
    media.mime_type = std::move(mime);
    auto length = TRY(object.u64("byteLength"));
    media.byte_length = length;
    return media;
}

Read<LocalChatImage> read_image(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "LocalChatImage", {"media", "alt"}));
    LocalChatImage image;
    auto media = TRY(required_field(object, "media", read_media));
    image.media = std::move(media);
    auto alt = TRY(object.optional_string("alt"));
    image.alt = std::move(alt);
    return image;
}

Read<std::vector<LocalChatImage>> read_images(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<LocalChatImage> images;
    images.reserve(value.size());
    for (const auto& item : value) {
        auto image = TRY(read_image(item));
        images.push_back(std::move(image));
    }
    return images;
}

Read<MessageStatus> read_status(const Json& value) {
    return read_variant<MessageStatus>(value, {{"sent", MessageStatus::Sent},
                                               {"working", MessageStatus::Working},
                                               {"complete", MessageStatus::Complete},
                                               {"failed", MessageStatus::Failed},
                                               {"interrupted", MessageStatus::Interrupted}});
}

Read<MessageRole> read_role(const Json& value) {
    return read_variant<MessageRole>(value, {{"user", MessageRole::User}, {"assistant", MessageRole::Assistant}});
}

Read<EventKind> read_kind(const Json& value) {
    return read_variant<EventKind>(value, {{"message.upsert", EventKind::MessageUpsert}});
}

// Reads the fields in order into `target`, stopping at the first fault.
class FieldReader {
public:
    explicit FieldReader(const json::StrictObject& object) : object_(object) {}

    FieldReader& string(std::string_view key, std::string& target) {
        if (!fault_) {
            auto value = object_.string(key);
            if (value)
                target = std::move(*value);
            else
                fault_ = value.error();
        }
        return *this;
    }
    FieldReader& optional_string(std::string_view key, std::optional<std::string>& target) {
        if (!fault_) {
            auto value = object_.optional_string(key);
            if (value)
                target = std::move(*value);
            else
                fault_ = value.error();
        }
        return *this;
    }
    template <class T, class Reader>
    FieldReader& required(std::string_view key, T& target, Reader reader) {
        if (!fault_) {
            auto value = required_field(object_, key, reader);
            if (value)
                target = std::move(*value);
            else
                fault_ = value.error();
        }
        return *this;
    }
    template <class T, class Reader>
    FieldReader& optional(std::string_view key, std::optional<T>& target, Reader reader) {
        if (!fault_) {
            auto value = optional_field<T>(object_, key, reader);
            if (value)
                target = std::move(*value);
            else
                fault_ = value.error();
        }
        return *this;
    }

    const std::optional<json::Fault>& fault() const { return fault_; }

private:
    const json::StrictObject& object_;
    std::optional<json::Fault> fault_;
};

}  // namespace

json::Read<ChatScope> read_chat_scope(const Json& value) {
    return read_workspace_scope(value, "ChatScope", OtherKeys::Refused);
}

json::Read<LocalChatMessage> read_message(const Json& value) {
    auto object = TRY(json::StrictObject::open(
        value, "LocalChatMessage",
        {"id", "conversationId", "senderId", "body", "createdAt", "status", "role", "turnId", "model", "responseModel",
         "error", "deleted", "deletion", "images", "replyToMessageId", "eventDepth", "contentFormat",
         "onBehalfOfBrivetId", "runtimeEventId"}));
    LocalChatMessage m;
    FieldReader fields(object);
    fields.string("id", m.id)
        .string("conversationId", m.conversation_id)
        .string("senderId", m.sender_id)
        .string("body", m.body)
        .string("createdAt", m.created_at)
        .required("status", m.status, read_status)
        .optional("role", m.role, read_role)
        .optional_string("turnId", m.turn_id)
        .optional_string("model", m.model)
        .optional_string("responseModel", m.response_model)
        .optional_string("error", m.error)
        .optional("deleted", m.deleted, json::read_bool)
        .optional("deletion", m.deletion, read_deletion)
        .optional("images", m.images, read_images)
        .optional_string("replyToMessageId", m.reply_to_message_id)
        .optional("eventDepth", m.event_depth, read_u8)
        .optional_string("contentFormat", m.content_format)
        .optional_string("onBehalfOfBrivetId", m.on_behalf_of_brivet_id)
        .optional_string("runtimeEventId", m.runtime_event_id);
    if (fields.fault()) return std::unexpected(*fields.fault());
    return m;
}

json::Read<ChatJournalEvent> read_event(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "ChatJournalEvent",
                                               {"version", "eventId", "threadId", "occurredAt", "kind", "message"}));
    ChatJournalEvent event;
    FieldReader fields(object);
    fields.required("version", event.version, read_u8)
        .string("eventId", event.event_id)
        .string("threadId", event.thread_id)
        .string("occurredAt", event.occurred_at)
        .required("kind", event.kind, read_kind)
        .required("message", event.message, read_message);
    if (fields.fault()) return std::unexpected(*fields.fault());
    return event;
}

}  // namespace brivet::chat_history
