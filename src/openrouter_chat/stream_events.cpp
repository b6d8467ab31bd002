#include "openrouter_chat/stream_events.hpp"

#include <algorithm>
#include <array>

#include "common/json.hpp"

namespace brivet::openrouter_chat {

Json headers_event(std::uint16_t status) {
    Json event = Json::object();
    event["type"] = "headers";
    event["status"] = status;
    return event;
}

namespace {

// The decimal text of each byte value, so writing a chunk is a copy per byte.
struct ByteText {
    char digits[3];
    std::uint8_t length;
};

constexpr std::array<ByteText, 256> byte_texts = [] {
    std::array<ByteText, 256> texts{};
    for (unsigned value = 0; value < 256; ++value) {
        ByteText& text = texts[value];
        if (value >= 100) text.digits[text.length++] = static_cast<char>('0' + value / 100);
        if (value >= 10) text.digits[text.length++] = static_cast<char>('0' + value / 10 % 10);
        text.digits[text.length++] = static_cast<char>('0' + value % 10);
    }
    return texts;
}();

}  // namespace

std::string chunk_message(std::string_view bytes) {
    static constexpr std::string_view opening = R"({"type":"chunk","data":[)";
    static constexpr std::string_view closing = "]}";
    std::string text;
    // At most three digits and a comma per byte.
    text.resize(opening.size() + bytes.size() * 4 + closing.size());
    char* at = std::copy(opening.begin(), opening.end(), text.data());
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index != 0) *at++ = ',';
        const ByteText& value = byte_texts[static_cast<unsigned char>(bytes[index])];
        at = std::copy_n(value.digits, value.length, at);
    }
    at = std::copy(closing.begin(), closing.end(), at);
    text.resize(static_cast<std::size_t>(at - text.data()));
    return text;
}

Json done_event() {
    Json event = Json::object();
    event["type"] = "done";
    return event;
}

bool is_event_stream(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    std::string_view value = *content_type;
    bool visible = std::all_of(value.begin(), value.end(), [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
    if (!visible) return false;
    value = value.substr(0, value.find(';'));
    // Only spaces and tabs can be white space here: every other character is visible ASCII.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    static constexpr std::string_view expected = "text/event-stream";
    return value.size() == expected.size() &&
           std::equal(value.begin(), value.end(), expected.begin(),
                      [](char c, char e) { return (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == e; });
}

}  // namespace brivet::openrouter_chat
