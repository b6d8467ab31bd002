#pragma once

// The launch profiles: the arguments that confine Codex and Claude to an
// access level. They are appended after the agent's fixed leading arguments
// and before the optional `--model` and the prompt marker, which the caller
// adds. A profile that fails may leave some arguments behind; the caller
// discards the whole command then.

#include <filesystem>

#include "coding_tool_access/access.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"

namespace brivet::coding_tools {

// A Codex tool run. "read-only" confines it to its directory, which needs
// the command's program as an absolute path.
Result<void> codex_profile(process::Command& command, CodingToolAccess access);

// A Claude tool run in `directory` (the run's working directory), with
// `home` the user's home directory. "workspace-write" fences the tool into
// the directory with sandbox rules and scrubs the environment of its commands.
Result<void> claude_profile(process::Command& command, CodingToolAccess access, const std::filesystem::path& directory,
                            const std::filesystem::path& home);

// A Brivet answering through the agent: no tools that act on anything.
void codex_soul_profile(process::Command& command);
void claude_soul_profile(process::Command& command);

}  // namespace brivet::coding_tools
