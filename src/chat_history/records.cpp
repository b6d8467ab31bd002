#include "chat_history/records.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "common/json.hpp"
#include "common/json_escape.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"
#include "platform/crypto.hpp"

namespace brivet::chat_history {
namespace {

constexpr std::size_t body_limit = 1'048'576;
constexpr std::size_t error_limit = 4096;
constexpr std::size_t alt_limit = 512;
constexpr std::size_t images_limit = 16;
constexpr std::uint64_t image_bytes_limit = 16'777'216;
constexpr std::uint8_t event_depth_limit = 4;
constexpr std::size_t preview_characters = 180;
constexpr std::string_view agent_setup_marker = "<!--brivet-agent-setup:v1-->\n";

// Valid UTF-8 without C0 or C1 control characters.
bool free_of_controls(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0 || utf8::is_control(utf8::decode(text, i, length))) return false;
        i += length;
    }
    return true;
}

bool optional_identifier(const std::optional<std::string>& text) { return !text || identifier(*text, record_id_limit); }

// A JSON string literal: the quotation mark, the backslash and control
// characters escaped, everything else as its own UTF-8 bytes. False on
// invalid UTF-8.
bool append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain_start = 0;
    auto flush_plain = [&](std::size_t end) { out.append(text.data() + plain_start, end - plain_start); };
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8::sequence_length(text, i);
            if (length == 0) return false;
            i += length;
            continue;
        }
        if (!json::needs_escape(c)) {
            ++i;
            continue;
        }
        flush_plain(i);
        json::append_escape(out, c);
        ++i;
        plain_start = i;
    }
    flush_plain(text.size());
    out += '"';
    return true;
}

// --- reading ---------------------------------------------------------------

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

// --- writing ---------------------------------------------------------------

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

// --- checks ----------------------------------------------------------------

bool valid_media(const MediaReference& media) {
    if (media.id.size() != 64) return false;
    for (char c : media.id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    if (media.mime_type != "image/png" && media.mime_type != "image/jpeg" && media.mime_type != "image/webp") {
        return false;
    }
    return media.byte_length >= 1 && media.byte_length <= image_bytes_limit;
}

bool valid_alt(const std::optional<std::string>& alt) {
    return !alt || (alt->size() <= alt_limit && free_of_controls(*alt));
}

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Splits at runs of white space and joins the pieces with single spaces.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) length = 1;  // stored text is valid UTF-8; never loop on a stray byte
        if (utf8::is_white_space(utf8::decode(text, i, length))) {
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
        std::size_t length = utf8::sequence_length(text, i);
        i += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

bool identifier(std::string_view text, std::size_t max_bytes) {
    if (text.empty() || text.size() > max_bytes) return false;
    char32_t first = 0;
    char32_t last = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) return false;
        char32_t c = utf8::decode(text, i, length);
        if (utf8::is_control(c)) return false;
        if (i == 0) first = c;
        last = c;
        i += length;
    }
    return !utf8::is_white_space(first) && !utf8::is_white_space(last);
}

Result<void> validate_scope(const ChatScope& scope) {
    if (!identifier(scope.workspace_id, scope_id_limit) || !identifier(scope.user_id, scope_id_limit) ||
        !identifier(scope.api_origin, api_origin_limit)) {
        return fail("invalid workspace/user/origin scope");
    }
    return {};
}

Result<std::string> canonical_scope_json(const ChatScope& scope) {
    std::string out = "{\"workspaceId\":";
    bool ok =
        free_of_controls(scope.workspace_id) && free_of_controls(scope.user_id) && free_of_controls(scope.api_origin);
    ok = ok && append_quoted(out, scope.workspace_id);
    out += ",\"userId\":";
    ok = ok && append_quoted(out, scope.user_id);
    out += ",\"apiOrigin\":";
    ok = ok && append_quoted(out, scope.api_origin);
    out += '}';
    if (!ok) return fail("could not encode scope");
    return out;
}

Result<std::string> chat_scope_hash(const ChatScope& scope) {
    TRY(validate_scope(scope));
    auto serialised = TRY(canonical_scope_json(scope));
    return crypto::sha256_hex(serialised);
}

json::Read<ChatScope> read_chat_scope(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "ChatScope", {"workspaceId", "userId", "apiOrigin"}));
    ChatScope scope;
    FieldReader fields(object);
    fields.string("workspaceId", scope.workspace_id)
        .string("userId", scope.user_id)
        .string("apiOrigin", scope.api_origin);
    if (fields.fault()) return std::unexpected(*fields.fault());
    return scope;
}

Result<DateKey> date_key(std::string_view text) {
    if (text.size() != 20 && text.size() != 24) return fail("invalid UTC timestamp");
    bool with_millis = text.size() == 24;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text.back() != 'Z' || (with_millis && text[19] != '.')) {
        return fail("invalid UTC timestamp");
    }
    static constexpr std::array<std::size_t, 17> digit_positions = {0,  1,  2,  3,  5,  6,  8,  9, 11,
                                                                    12, 14, 15, 17, 18, 20, 21, 22};
    for (std::size_t at : digit_positions) {
        if (at >= text.size() - 1) break;  // the millisecond digits only in the long form
        if (text[at] < '0' || text[at] > '9') return fail("invalid UTC timestamp");
    }
    DateKey key;
    key.year = two_digits(text, 0) * 100 + two_digits(text, 2);
    key.month = two_digits(text, 5);
    key.day = two_digits(text, 8);
    key.hour = two_digits(text, 11);
    key.minute = two_digits(text, 14);
    key.second = two_digits(text, 17);
    key.millisecond = with_millis ? two_digits(text, 20) * 10 + (text[22] - '0') : 0;
    if (key.month < 1 || key.month > 12 || key.day < 1 || key.day > days_in_month(key.year, key.month) ||
        key.hour > 23 || key.minute > 59 || key.second > 59) {
        return fail("invalid calendar date");
    }
    return key;
}

std::string_view to_string(EventKind) { return "message.upsert"; }

std::string_view to_string(MessageRole role) { return role == MessageRole::User ? "user" : "assistant"; }

std::string_view to_string(MessageStatus status) {
    switch (status) {
        case MessageStatus::Sent: return "sent";
        case MessageStatus::Working: return "working";
        case MessageStatus::Complete: return "complete";
        case MessageStatus::Failed: return "failed";
        case MessageStatus::Interrupted: return "interrupted";
    }
    return "sent";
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

Json message_json(const LocalChatMessage& m) {
    Json out = Json::object();
    out["id"] = m.id;
    out["conversationId"] = m.conversation_id;
    out["senderId"] = m.sender_id;
    out["body"] = m.body;
    out["createdAt"] = m.created_at;
    out["status"] = std::string(to_string(m.status));
    if (m.role) out["role"] = std::string(to_string(*m.role));
    if (m.turn_id) out["turnId"] = *m.turn_id;
    if (m.model) out["model"] = *m.model;
    if (m.response_model) out["responseModel"] = *m.response_model;
    if (m.error) out["error"] = *m.error;
    if (m.deleted) out["deleted"] = *m.deleted;
    if (m.deletion) out["deletion"] = Json{{"actorId", m.deletion->actor_id}, {"requestId", m.deletion->request_id}};
    if (m.images) {
        Json images = Json::array();
        for (const auto& image : *m.images) {
            Json item = Json::object();
            item["media"] = Json{
                {"id", image.media.id}, {"mimeType", image.media.mime_type}, {"byteLength", image.media.byte_length}};
            if (image.alt) item["alt"] = *image.alt;
            images.push_back(std::move(item));
        }
        out["images"] = std::move(images);
    }
    if (m.reply_to_message_id) out["replyToMessageId"] = *m.reply_to_message_id;
    if (m.event_depth) out["eventDepth"] = *m.event_depth;
    if (m.content_format) out["contentFormat"] = *m.content_format;
    if (m.on_behalf_of_brivet_id) out["onBehalfOfBrivetId"] = *m.on_behalf_of_brivet_id;
    if (m.runtime_event_id) out["runtimeEventId"] = *m.runtime_event_id;
    return out;
}

Result<void> validate_message(const LocalChatMessage& m) {
    bool fields_ok = identifier(m.id, record_id_limit) && identifier(m.conversation_id, record_id_limit) &&
                     identifier(m.sender_id, record_id_limit) && m.body.size() <= body_limit &&
                     optional_identifier(m.reply_to_message_id) && optional_identifier(m.response_model) &&
                     optional_identifier(m.on_behalf_of_brivet_id) && optional_identifier(m.runtime_event_id) &&
                     optional_identifier(m.turn_id) && optional_identifier(m.model) &&
                     (!m.event_depth || *m.event_depth <= event_depth_limit) &&
                     (!m.content_format || *m.content_format == "final") &&
                     (!m.error || m.error->size() <= error_limit) &&
                     (!m.deletion || (m.deleted == true && identifier(m.deletion->actor_id, record_id_limit) &&
                                      identifier(m.deletion->request_id, record_id_limit)));
    if (!fields_ok) return fail("invalid or oversized message");
    if (m.images) {
        if (m.images->size() > images_limit) return fail("invalid chat image reference");
        for (std::size_t i = 0; i < m.images->size(); ++i) {
            const auto& image = (*m.images)[i];
            if (!valid_media(image.media) || !valid_alt(image.alt)) return fail("invalid chat image reference");
            for (std::size_t j = 0; j < i; ++j) {
                if ((*m.images)[j].media.id == image.media.id) return fail("invalid chat image reference");
            }
        }
    }
    TRY(date_key(m.created_at));
    return {};
}

Result<void> validate_event(const ChatJournalEvent& event, std::string_view conversation_id) {
    if (event.version != 1 || !identifier(event.event_id, record_id_limit) ||
        !identifier(event.thread_id, record_id_limit) || event.thread_id != conversation_id ||
        event.message.conversation_id != conversation_id) {
        return fail("invalid event or mismatched conversation");
    }
    TRY(date_key(event.occurred_at));
    return validate_message(event.message);
}

Result<void> check_update(const LocalChatMessage& stored, const LocalChatMessage& incoming) {
    if (stored.deletion && !(incoming.deleted == true && incoming.deletion == stored.deletion)) {
        return fail("a moderated message cannot be overwritten");
    }
    bool same_identity = stored.id == incoming.id && stored.conversation_id == incoming.conversation_id &&
                         stored.sender_id == incoming.sender_id && stored.created_at == incoming.created_at &&
                         stored.role == incoming.role && stored.turn_id == incoming.turn_id &&
                         stored.model == incoming.model && stored.reply_to_message_id == incoming.reply_to_message_id &&
                         stored.event_depth == incoming.event_depth &&
                         stored.content_format == incoming.content_format &&
                         stored.on_behalf_of_brivet_id == incoming.on_behalf_of_brivet_id &&
                         stored.runtime_event_id == incoming.runtime_event_id;
    if (!same_identity) return fail("message update changed immutable identity");
    if (stored.status == MessageStatus::Working) return {};
    if (stored.response_model != incoming.response_model) return fail("message update changed immutable identity");
    bool finished = stored.status == MessageStatus::Complete || stored.status == MessageStatus::Failed ||
                    stored.status == MessageStatus::Interrupted;
    if (finished && incoming.status == MessageStatus::Working) {
        return fail("a finished message cannot return to working");
    }
    return {};
}

std::string preview_text(const LocalChatMessage& message) {
    std::string_view source = message.body;
    std::string setup_body;
    if (message.role == MessageRole::Assistant && message.content_format == "final" &&
        source.starts_with(agent_setup_marker)) {
        auto setup = json::parse_strict(source.substr(agent_setup_marker.size()));
        if (setup && setup->is_object()) {
            auto body = setup->find("body");
            if (body != setup->end() && body->is_string()) {
                setup_body = body->get<std::string>();
                source = setup_body;
            }
        }
    }
    std::string text = first_characters(collapse_white_space(source), preview_characters);
    if (!text.empty()) return text;
    switch (message.status) {
        case MessageStatus::Working: return "Working…";
        case MessageStatus::Interrupted: return "Interrupted response";
        default: return "Empty message";
    }
}

}  // namespace brivet::chat_history
