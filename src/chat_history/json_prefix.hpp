#pragma once

// Tells a write that was cut short from damage: a torn journal tail is a
// proper prefix of a JSON value (the process died mid-write), while anything
// else at the end of a journal is damage that must not be truncated away.

#include <string_view>

namespace brivet::chat_history {

// True when the text is not a whole JSON value but some longer text beginning
// with it would be one: it ends inside a string, number, literal, object or
// array, or before any value began (empty or only white space). False for a
// whole value and for text that no continuation can make valid.
bool ends_inside_json(std::string_view text);

}  // namespace brivet::chat_history
