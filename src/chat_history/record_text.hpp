#pragma once

// Text helpers the record files share: what a stored string may hold, and
// how it is written as a JSON string literal.

#include <string>
#include <string_view>

namespace brivet::chat_history {

// Valid UTF-8 without C0 or C1 control characters.
bool free_of_controls(std::string_view text);

// A JSON string literal: the quotation mark, the backslash and control
// characters escaped, everything else as its own UTF-8 bytes. False on
// invalid UTF-8.
bool append_quoted(std::string& out, std::string_view text);

}  // namespace brivet::chat_history
