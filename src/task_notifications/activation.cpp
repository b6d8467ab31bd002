#include "task_notifications/activation.hpp"

#include <cstdint>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"

namespace brivet::task_notifications {
namespace {

constexpr std::string_view invalid_notice = "Invalid task notification identity or text.";

// The Unicode scalar values of valid UTF-8 text; nothing for invalid text.
std::optional<std::vector<char32_t>> scalars(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) return std::nullopt;
        out.push_back(utf8::decode(text, i, length));
        i += length;
    }
    return out;
}

bool acceptable(std::string_view text, std::size_t max_characters) {
    auto characters = scalars(text);
    if (!characters || characters->size() > max_characters) return false;
    bool has_content = false;
    for (char32_t c : *characters) {
        if (utf8::is_control(c)) return false;
        if (!utf8::is_white_space(c)) has_content = true;
    }
    return has_content;
}

}  // namespace

Json to_json(const Activation& activation) {
    Json value = Json::object();
    value["id"] = activation.id;
    value["conversationId"] = activation.conversation_id;
    return value;
}

std::string compact_json(const Activation& activation) { return json::write(to_json(activation)); }

std::string notification_identifier(const Activation& activation) {
    return std::string(identifier_prefix) + compact_json(activation);
}

std::optional<Activation> parse_identifier(std::string_view identifier) {
    if (!identifier.starts_with(identifier_prefix)) return std::nullopt;
    auto value = json::parse_strict(identifier.substr(identifier_prefix.size()));
    if (!value || !value->is_object()) return std::nullopt;
    auto id = value->find("id");
    auto conversation = value->find("conversationId");
    if (id == value->end() || !id->is_string() || conversation == value->end() || !conversation->is_string()) {
        return std::nullopt;
    }
    return Activation{id->get<std::string>(), conversation->get<std::string>()};
}

Result<void> validate(const TaskNotice& notice) {
    bool valid = acceptable(notice.activation.id, 512) && acceptable(notice.activation.conversation_id, 512) &&
                 acceptable(notice.title, 100) && acceptable(notice.body, 240);
    if (!valid) return fail(std::string(invalid_notice));
    return {};
}

}  // namespace brivet::task_notifications
