#include "credential_session/key_text.hpp"

#include <cstdint>

#include "common/utf8.hpp"

namespace brivet::credential_session {
namespace {

// The code point of the well-formed sequence at text[i] of `length` bytes.
char32_t decode(std::string_view text, std::size_t i, std::size_t length) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    switch (length) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// The White_Space property of Unicode.
bool is_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character that is not white space
    bool seen_text = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) length = 1;  // an invalid byte is kept as text
        bool blank = utf8::sequence_length(text, i) != 0 && is_whitespace(decode(text, i, length));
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
        if (is_control(decode(text, i, length))) return true;
        i += length;
    }
    return false;
}

std::optional<SecretString> valid_pasted_key(std::string_view text) {
    auto key = trim_whitespace(text);
    if (key.empty() || !utf8::is_valid(key) || has_control_character(key)) return std::nullopt;
    return SecretString(key);
}

}  // namespace brivet::credential_session
