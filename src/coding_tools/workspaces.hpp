#pragma once

// A Brivet's personal coding workspace: the folder its coding tools work in
// when no other working directory is configured, under the application data
// directory's "coding-workspaces", one per scope and Brivet. Nothing here
// removes one.

#include <filesystem>
#include <string_view>

#include "chat_history/records.hpp"
#include "common/result.hpp"

namespace brivet::coding_tools {

// The folder's absolute, canonical path, created (with its parents) when
// missing. Concurrent calls for one Brivet converge on the same folder.
Result<std::filesystem::path> workspace_directory(const chat_history::ChatScope& scope, std::string_view brivet_id);

}  // namespace brivet::coding_tools
