#pragma once

// The local half of folder suggestions: the sub-folders of one folder, found
// by a bounded breadth-first walk that follows no link and enters no
// repository, hidden folder, or dependency or build folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace brivet::directory_autocomplete {

// The walk's bounds: entries read (every entry counts, unreadable ones too),
// paths returned, and how deep a found folder is still entered.
inline constexpr std::size_t max_entries_read = 16'000;
inline constexpr std::size_t max_listed_paths = 1'500;
inline constexpr std::size_t max_entered_depth = 3;

// True for a folder name the suggestions skip: hidden, ending in ".git", or a
// dependency or build folder, compared without regard to ASCII case.
bool excluded(std::string_view name);

// The folders 1 to 4 levels below `root` (links in it resolved first), as
// paths relative to it joined by "/", in the order the walk found them.
// Hitting a bound ends the walk early with what it found: not a failure.
Result<std::vector<std::string>> directory_names(const std::filesystem::path& root);

}  // namespace brivet::directory_autocomplete
