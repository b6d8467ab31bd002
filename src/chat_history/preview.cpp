// The conversation list's one-line summary of a message.

#include "chat_history/records.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"

namespace brivet::chat_history {
namespace {

constexpr std::size_t preview_characters = 180;
constexpr std::string_view agent_setup_marker = "<!--brivet-agent-setup:v1-->\n";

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
