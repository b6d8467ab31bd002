// The scope every local store is partitioned by, and the names of the
// record kinds. Reading, writing, checks and previews have files of their own.

#include "chat_history/records.hpp"

#include "chat_history/record_text.hpp"
#include "common/utf8.hpp"
#include "common/workspace_scope.hpp"
#include "platform/crypto.hpp"

namespace brivet::chat_history {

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
    std::string out = "{";
    for (const auto& field : workspace_scope_fields) {
        const std::string& text = scope.*field.member;
        if (out.size() > 1) out += ',';
        out += '"';
        out += field.key;
        out += "\":";
        if (!free_of_controls(text) || !append_quoted(out, text)) return fail("could not encode scope");
    }
    out += '}';
    return out;
}

Result<std::string> chat_scope_hash(const ChatScope& scope) {
    TRY(validate_scope(scope));
    auto serialised = TRY(canonical_scope_json(scope));
    return crypto::sha256_hex(serialised);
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

}  // namespace brivet::chat_history
