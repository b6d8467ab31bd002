#pragma once

// Checks of what the user types into project fields: bounded text, SSH host
// aliases and remote directory paths.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivet::projects {

// The text without leading and trailing white space, when it is at most
// `limit` characters (Unicode scalar values), holds no NUL and, if required,
// is not empty; else "Enter valid text up to <limit> characters.".
Result<std::string> bounded_text(std::string_view text, std::size_t limit, bool required);

// Unicode white space removed from both ends (the text is valid UTF-8).
std::string_view trim_white_space(std::string_view text);

inline constexpr std::string_view invalid_host_sentence =
    "REMOTE_INVALID_HOST: Use an existing SSH alias containing only letters, numbers, dots, underscores or hyphens.";

// 1 to 128 bytes, an ASCII letter or digit first, then letters, digits, ".", "_" or "-".
bool valid_ssh_alias(std::string_view alias);

// An absolute remote directory: 1 to 4,096 bytes, no control characters, no
// "." or ".." segment. An empty path passes only when `allow_empty`.
Result<void> validate_remote_path(std::string_view path, bool allow_empty);

}  // namespace brivet::projects
