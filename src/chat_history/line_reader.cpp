#include "chat_history/line_reader.hpp"

#include <cstdint>
#include <string>

#include "common/hex.hpp"
#include "common/utf8.hpp"

namespace brivet::chat_history {
namespace {

// Recursive descent over one record. Every reader skips the white space
// before its token and returns false on any fault.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool event(ChatJournalEvent& e) {
        enum : unsigned { Version = 1, EventId = 2, ThreadId = 4, OccurredAt = 8, Kind = 16, Message = 32 };
        unsigned seen = 0;
        bool ok = object([&](std::string_view key) {
            if (key == "version") return first(seen, Version) && required(&LineReader::u8, e.version);
            if (key == "eventId") return first(seen, EventId) && required(&LineReader::string, e.event_id);
            if (key == "threadId") return first(seen, ThreadId) && required(&LineReader::string, e.thread_id);
            if (key == "occurredAt") return first(seen, OccurredAt) && required(&LineReader::string, e.occurred_at);
            if (key == "kind") return first(seen, Kind) && required(&LineReader::kind, e.kind);
            if (key == "message") return first(seen, Message) && required(&LineReader::message, e.message);
            return false;
        });
        skip_white_space();
        return ok && seen == 63 && at_ == text_.size();
    }

private:
    // --- records ---

    bool message(LocalChatMessage& m) {
        std::uint32_t seen = 0;
        bool ok = object([&](std::string_view key) {
            if (key == "id") return first(seen, 1u << 0) && required(&LineReader::string, m.id);
            if (key == "conversationId") return first(seen, 1u << 1) && required(&LineReader::string, m.conversation_id);
            if (key == "senderId") return first(seen, 1u << 2) && required(&LineReader::string, m.sender_id);
            if (key == "body") return first(seen, 1u << 3) && required(&LineReader::string, m.body);
            if (key == "createdAt") return first(seen, 1u << 4) && required(&LineReader::string, m.created_at);
            if (key == "status") return first(seen, 1u << 5) && required(&LineReader::status, m.status);
            if (key == "role") return first(seen, 1u << 6) && optional(&LineReader::role, m.role);
            if (key == "turnId") return first(seen, 1u << 7) && optional(&LineReader::string, m.turn_id);
            if (key == "model") return first(seen, 1u << 8) && optional(&LineReader::string, m.model);
            if (key == "responseModel") return first(seen, 1u << 9) && optional(&LineReader::string, m.response_model);
            if (key == "error") return first(seen, 1u << 10) && optional(&LineReader::string, m.error);
            if (key == "deleted") return first(seen, 1u << 11) && optional(&LineReader::boolean, m.deleted);
            if (key == "deletion") return first(seen, 1u << 12) && optional(&LineReader::deletion, m.deletion);
            if (key == "images") return first(seen, 1u << 13) && optional(&LineReader::images, m.images);
            if (key == "replyToMessageId") {
                return first(seen, 1u << 14) && optional(&LineReader::string, m.reply_to_message_id);
            }
            if (key == "eventDepth") return first(seen, 1u << 15) && optional(&LineReader::u8, m.event_depth);
            if (key == "contentFormat") return first(seen, 1u << 16) && optional(&LineReader::string, m.content_format);
            if (key == "onBehalfOfBrivetId") {
                return first(seen, 1u << 17) && optional(&LineReader::string, m.on_behalf_of_brivet_id);
            }
            if (key == "runtimeEventId") {
                return first(seen, 1u << 18) && optional(&LineReader::string, m.runtime_event_id);
            }
            return false;
        });
        // The six required fields: id to status.
        return ok && (seen & 0x3F) == 0x3F;
    }

    bool deletion(DeletionAudit& audit) {
        unsigned seen = 0;
        bool ok = object([&](std::string_view key) {
            if (key == "actorId") return first(seen, 1) && required(&LineReader::string, audit.actor_id);
            if (key == "requestId") return first(seen, 2) && required(&LineReader::string, audit.request_id);
            return false;
        });
        return ok && seen == 3;
    }

    bool media(MediaReference& media) {
        unsigned seen = 0;
        bool ok = object([&](std::string_view key) {
            if (key == "id") return first(seen, 1) && required(&LineReader::string, media.id);
            if (key == "mimeType") return first(seen, 2) && required(&LineReader::string, media.mime_type);
            if (key == "byteLength") return first(seen, 4) && required(&LineReader::u64, media.byte_length);
            return false;
        });
        return ok && seen == 7;
    }

    bool image(LocalChatImage& image) {
        unsigned seen = 0;
        bool ok = object([&](std::string_view key) {
            if (key == "media") return first(seen, 1) && required(&LineReader::media, image.media);
            if (key == "alt") return first(seen, 2) && optional(&LineReader::string, image.alt);
            return false;
        });
        return ok && (seen & 1) == 1;
    }

    bool images(std::vector<LocalChatImage>& images) {
        skip_white_space();
        if (!consume('[')) return false;
        skip_white_space();
        if (consume(']')) return true;
        while (true) {
            skip_white_space();
            if (is_null_ahead()) return false;
            images.emplace_back();
            if (!image(images.back())) return false;
            skip_white_space();
            if (consume(']')) return true;
            if (!consume(',')) return false;
        }
    }

    bool status(MessageStatus& status) {
        std::string text;
        if (!string(text)) return false;
        if (text == "sent") status = MessageStatus::Sent;
        else if (text == "working") status = MessageStatus::Working;
        else if (text == "complete") status = MessageStatus::Complete;
        else if (text == "failed") status = MessageStatus::Failed;
        else if (text == "interrupted") status = MessageStatus::Interrupted;
        else return false;
        return true;
    }

    bool role(MessageRole& role) {
        std::string text;
        if (!string(text)) return false;
        if (text == "user") role = MessageRole::User;
        else if (text == "assistant") role = MessageRole::Assistant;
        else return false;
        return true;
    }

    bool kind(EventKind& kind) {
        std::string text;
        if (!string(text) || text != "message.upsert") return false;
        kind = EventKind::MessageUpsert;
        return true;
    }

    // --- fields ---

    static bool first(auto& seen, auto bit) {
        if (seen & bit) return false;  // a key given twice
        seen |= bit;
        return true;
    }

    template <class T>
    bool required(bool (LineReader::*reader)(T&), T& target) {
        skip_white_space();
        if (is_null_ahead()) return false;  // null reads as missing
        return (this->*reader)(target);
    }

    template <class T>
    bool optional(bool (LineReader::*reader)(T&), std::optional<T>& target) {
        skip_white_space();
        if (is_null_ahead()) {
            at_ += 4;
            target.reset();
            return true;
        }
        target.emplace();
        return (this->*reader)(*target);
    }

    // --- tokens ---

    template <class OnMember>
    bool object(OnMember on_member) {
        skip_white_space();
        if (!consume('{')) return false;
        skip_white_space();
        if (consume('}')) return true;
        while (true) {
            skip_white_space();
            if (!string(key_)) return false;
            skip_white_space();
            if (!consume(':')) return false;
            std::string key = key_;  // the member's value may read keys of its own
            if (!on_member(std::string_view(key))) return false;
            skip_white_space();
            if (consume('}')) return true;
            if (!consume(',')) return false;
        }
    }

    bool string(std::string& out) {
        out.clear();
        if (!consume('"')) return false;
        std::size_t plain = at_;
        while (true) {
            if (at_ == text_.size()) return false;
            auto c = static_cast<unsigned char>(text_[at_]);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++at_;
                continue;
            }
            out.append(text_.data() + plain, at_ - plain);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                std::size_t length = utf8::sequence_length(text_, at_);
                if (length == 0) return false;
                out.append(text_.data() + at_, length);
                at_ += length;
            } else if (!escape(out)) {
                return false;
            }
            plain = at_;
        }
    }

    bool escape(std::string& out) {
        ++at_;  // the backslash
        if (at_ == text_.size()) return false;
        char c = text_[at_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        char32_t unit;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low;
            if (!consume('\\') || !consume('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(out, unit);
        return true;
    }

    bool hex4(char32_t& unit) {
        if (text_.size() - at_ < 4) return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            int digit = hex_value(text_[at_++]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    // A JSON integer that fits in 64 unsigned bits: no sign, fraction or exponent.
    bool u64(std::uint64_t& out) {
        std::size_t start = at_;
        out = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (out > (UINT64_MAX - digit) / 10) return false;
            out = out * 10 + digit;
            ++at_;
        }
        std::size_t digits = at_ - start;
        if (digits == 0 || (digits > 1 && text_[start] == '0')) return false;
        // A fraction or an exponent makes it a floating-point number, which is never an integer here.
        return at_ == text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E');
    }

    bool u8(std::uint8_t& out) {
        std::uint64_t value;
        if (!u64(value) || value > 255) return false;
        out = static_cast<std::uint8_t>(value);
        return true;
    }

    bool boolean(bool& out) {
        if (text_.substr(at_, 4) == "true") {
            at_ += 4;
            out = true;
            return true;
        }
        if (text_.substr(at_, 5) == "false") {
            at_ += 5;
            out = false;
            return true;
        }
        return false;
    }

    bool is_null_ahead() const { return text_.substr(at_, 4) == "null"; }

    bool consume(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skip_white_space() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string key_;
};

}  // namespace

std::optional<ChatJournalEvent> read_event_line(std::string_view line) {
    ChatJournalEvent event;
    if (!LineReader(line).event(event)) return std::nullopt;
    return event;
}

}  // namespace brivet::chat_history
