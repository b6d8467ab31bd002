#pragma once

// Walking and writing inside a folder that other programs also write to:
// every component is opened relative to its parent without following a
// symbolic link, so a link planted anywhere on the way is refused instead of
// redirecting our writes elsewhere.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::agent_runs {

// Opens root/components... (creating missing folders when asked, default
// permissions); a component that is a symbolic link fails.
files::IoResult<UniqueFd> open_dir_below(const std::filesystem::path& root, const std::vector<std::string>& components,
                                         bool create);

// Replaces the file's content (created when missing); links and anything but
// a regular file are refused.
files::IoResult<void> write_file_at(int dir, std::string_view name, std::string_view bytes,
                                    const std::filesystem::path& shown_path);

// A regular file's content, at most `cap` bytes (a longer file fails);
// links, FIFOs and devices are refused without blocking.
files::IoResult<std::string> read_file_at(int dir, std::string_view name, std::size_t cap,
                                          const std::filesystem::path& shown_path);

// True when the entry exists (a link counts, it is not followed).
bool entry_exists_at(int dir, std::string_view name);

// Removes the entry; a folder with all its content, never following links.
void remove_tree_at(int dir, std::string_view name);

}  // namespace brivet::agent_runs
