// The checks every journal record passes before it is read or written, and
// the rule for replacing a stored message.

#include <array>
#include <cstdint>

#include "chat_history/record_text.hpp"
#include "chat_history/records.hpp"

namespace brivet::chat_history {
namespace {

constexpr std::size_t body_limit = 1'048'576;
constexpr std::size_t error_limit = 4096;
constexpr std::size_t alt_limit = 512;
constexpr std::size_t images_limit = 16;
constexpr std::uint64_t image_bytes_limit = 16'777'216;
constexpr std::uint8_t event_depth_limit = 4;

bool optional_identifier(const std::optional<std::string>& text) { return !text || identifier(*text, record_id_limit); }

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

}  // namespace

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

}  // namespace brivet::chat_history
