#include "runtime_events/records.hpp"

#include <array>
#include <string_view>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "common/workspace_scope.hpp"
#include "platform/crypto.hpp"

namespace brivet::runtime_events {
namespace {

constexpr std::size_t scope_field_limit = 2048;
constexpr std::size_t identity_limit = 512;
constexpr std::size_t event_text_limit = 16'384;

constexpr std::array<std::string_view, 19> event_keys = {
    "version",  "id",        "occurredAt", "type",     "brivetId", "conversationId", "messageId",
    "chainId",  "stage",     "attempt",    "category", "model",    "parentEventId",  "recipients",
    "strategy", "requestId", "elapsedMs",  "summary",  "actorId"};

constexpr std::array<std::string_view, 8> identity_keys = {
    "id", "occurredAt", "type", "brivetId", "conversationId", "messageId", "chainId", "stage"};

constexpr std::array<std::string_view, 8> event_types = {
    "runtime.request.started", "runtime.request.completed", "runtime.error",      "runtime.fallback",
    "runtime.recovered",       "runtime.escalated",         "runtime.intervened", "runtime.unhandled"};

// 1 to `limit` bytes of valid UTF-8 without C0 or C1 control characters.
bool clean_text(std::string_view text, std::size_t limit) {
    if (text.empty() || text.size() > limit) return false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) return false;
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x20 || lead == 0x7F) return false;
        // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
        if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
        i += length;
    }
    return true;
}

bool is_identity_string(const Json* value) {
    return value && value->is_string() && clean_text(value->get_ref<const std::string&>(), identity_limit);
}

bool is_integer(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

}  // namespace

json::Read<Scope> read_scope(const Json& value) { return read_workspace_scope(value, "Scope", OtherKeys::Refused); }

Result<void> check_scope(const Scope& scope) {
    if (!clean_text(scope.api_origin, scope_field_limit) || !clean_text(scope.workspace_id, scope_field_limit) ||
        !clean_text(scope.user_id, scope_field_limit)) {
        return fail("Invalid runtime event scope.");
    }
    return {};
}

std::string scope_file_stem(const Scope& scope) {
    std::string array = "[" + json::quote(scope.api_origin) + "," + json::quote(scope.workspace_id) + "," +
                        json::quote(scope.user_id) + "]";
    return crypto::sha256_hex(array);
}

Result<void> validate(const Json& event) {
    if (!event.is_object()) return fail("Invalid runtime event.");
    for (const auto& [key, _] : event.items()) {
        bool known = false;
        for (auto allowed : event_keys) known = known || key == allowed;
        if (!known) return fail("Invalid runtime event fields.");
    }
    auto version = event.find("version");
    if (version == event.end() || !is_integer(*version) || *version != 1) return fail("Invalid runtime event fields.");
    for (auto key : identity_keys) {
        auto value = event.find(key);
        if (!is_identity_string(value == event.end() ? nullptr : &*value)) {
            return fail("Invalid runtime event identity.");
        }
    }
    const auto& type = event["type"].get_ref<const std::string&>();
    bool known_type = false;
    for (auto candidate : event_types) known_type = known_type || type == candidate;
    if (!known_type || compact_text(event).size() > event_text_limit)
        return fail("Invalid or oversized runtime event.");
    return {};
}

std::string compact_text(const Json& event) { return json::write(event); }

bool same_json(const Json& a, const Json& b) {
    if (is_integer(a) && is_integer(b)) {
        if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        if (a.is_number_integer() && b.is_number_integer() && !a.is_number_unsigned() && !b.is_number_unsigned()) {
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        }
        // One signed, one unsigned: equal only when both are non-negative and the same.
        auto as_signed = a.is_number_unsigned() ? b.get<std::int64_t>() : a.get<std::int64_t>();
        auto as_unsigned = a.is_number_unsigned() ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
        return as_signed >= 0 && static_cast<std::uint64_t>(as_signed) == as_unsigned;
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!same_json(a[i], b[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (const auto& [key, value] : a.items()) {
                auto other = b.find(key);
                if (other == b.end() || !same_json(value, *other)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

}  // namespace brivet::runtime_events
