#include "credential_session/key_text.hpp"

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/utf8.hpp"

namespace brivet::credential_session {
std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character that is not white space
    bool seen_text = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) length = 1;  // an invalid byte is kept as text
        bool blank = utf8::sequence_length(text, i) != 0 && utf8::is_white_space(utf8::decode(text, i, length));
        if (!blank) {
            if (!seen_text) begin = i;
            seen_text = true;
            end = i + length;
        }
        i += length;
    }
    return seen_text ? text.substr(begin, end - begin) : std::string_view();
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (utf8::is_control(utf8::decode(text, i, length))) return true;
        i += length;
    }
    return false;
}

std::optional<SecretString> valid_pasted_key(std::string_view text) {
    auto key = trim_whitespace(text);
    if (key.empty() || !utf8::is_valid(key) || has_control_character(key)) return std::nullopt;
    return SecretString(key);
}

json::Read<SecretString> read_pasted_key(const Json& value) {
    auto text = TRY(json::read_string(value));
    return SecretString::take(std::move(text));
}

}  // namespace brivet::credential_session
