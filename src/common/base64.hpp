#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivet::base64 {

// Standard Base64 (RFC 4648, "+" and "/") read strictly: the length is a
// multiple of four, "=" appears only as the padding of the last group, no
// white space or other character anywhere, and the bits the padding leaves
// over are zero, so every byte string has exactly one accepted encoding.
// Nothing when the text is not such an encoding.
std::optional<std::string> decode_strict(std::string_view text);

}  // namespace brivet::base64
