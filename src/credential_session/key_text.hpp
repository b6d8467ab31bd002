#pragma once

// What counts as a usable API key in text form: pasted keys and keys taken
// from the environment are trimmed of white space at both ends, and a key
// with a control character inside can never be sent in a header.

#include <optional>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "platform/secret_string.hpp"

namespace brivet::credential_session {

// The text without the Unicode white space at both ends (UTF-8 in, a view into it out).
std::string_view trim_whitespace(std::string_view text);

// U+0000 to U+001F or U+007F to U+009F anywhere in the (UTF-8) text.
bool has_control_character(std::string_view text);

// The trimmed key when it is non-empty, valid UTF-8 and free of control characters.
std::optional<SecretString> valid_pasted_key(std::string_view text);

// A pasted key argument as it arrives: any string, taken over at once so no
// plain copy of it outlives the call.
json::Read<SecretString> read_pasted_key(const Json& value);

}  // namespace brivet::credential_session
