#pragma once

// Full Unicode lower-casing, one character at a time: every character takes
// its complete lower-case mapping, which may be more than one character
// (U+0130 becomes "i" and a combining dot). No context rules (the final
// sigma stays σ), so the result of a text is the concatenation of its
// characters' results.

#include <cstddef>
#include <string>
#include <string_view>

namespace brivet::utf8 {

// Appends the lower-case mapping of one code point.
void append_lower(std::string& out, char32_t c);

// The lower-cased text of valid UTF-8; bytes that are not part of a valid
// sequence are copied unchanged.
std::string to_lower(std::string_view text);

// How many bytes the lower-cased form of the code point takes.
std::size_t lower_length(char32_t c);

}  // namespace brivet::utf8
