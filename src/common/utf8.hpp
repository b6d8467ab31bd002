#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivet::utf8 {

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::size_t sequence_length(std::string_view text, std::size_t i);

bool is_valid(std::string_view text);

// Appends the UTF-8 encoding of one code point (at most U+10FFFF).
void append(std::string& out, char32_t code);

// The text with every byte that does not start a well-formed sequence
// replaced by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace brivet::utf8
