#pragma once

// Local folders a user grants: resolved to their canonical form and kept
// away from the file-system root and from the home folder and its parents.

#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace brivet::projects {

// The canonical absolute folder, or "The chosen folder is unavailable." /
// "Choose a specific directory." (not a directory, not UTF-8, the root).
Result<std::filesystem::path> canonical_directory(const std::filesystem::path& path);

// A folder the user picked, refused when it is the home folder or contains it.
Result<std::filesystem::path> selected_directory(const std::filesystem::path& path,
                                                 const std::optional<std::filesystem::path>& home);

// Component by component, so "/a/b/" and "/a//b" equal "/a/b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace brivet::projects
