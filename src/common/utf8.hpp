#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivet::utf8 {

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::size_t sequence_length(std::string_view text, std::size_t i);

bool is_valid(std::string_view text);

// The code point of the well-formed sequence of `length` bytes at text[i],
// the length sequence_length gave for it.
inline char32_t decode(std::string_view text, std::size_t i, std::size_t length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (length == 1) return byte(0);
    char32_t code = byte(0) & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(k) & 0x3F);
    return code;
}

// Unicode's White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A C0 or C1 control character, or DEL.
constexpr bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// True when the text holds a control character anywhere; invalid UTF-8 counts as one.
bool has_control_or_invalid(std::string_view text);

// True when the text is empty or only white space; invalid UTF-8 is not blank.
bool is_blank(std::string_view text);

// Appends the UTF-8 encoding of one code point (at most U+10FFFF).
void append(std::string& out, char32_t code);

// The text with every byte that does not start a well-formed sequence
// replaced by U+FFFD.
std::string lossy(std::string_view text);

// The first `count` characters (code points) of the text; a byte that does
// not start a well-formed sequence counts as one character.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace brivet::utf8
