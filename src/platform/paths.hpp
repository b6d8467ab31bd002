#pragma once

// Where Brivet keeps its files on this platform.

#include <expected>
#include <filesystem>
#include <string>

namespace brivet::paths {

inline constexpr const char* app_identifier = "app.brivet.desktop";

// The user's home directory from HOME, if set and absolute.
std::expected<std::filesystem::path, std::string> home();

// $XDG_DATA_HOME/app.brivet.desktop, else ~/.local/share/app.brivet.desktop.
std::expected<std::filesystem::path, std::string> data_dir();

// $XDG_CACHE_HOME/app.brivet.desktop, else ~/.cache/app.brivet.desktop.
std::expected<std::filesystem::path, std::string> cache_dir();

// $TMPDIR when set and absolute, else /tmp.
std::filesystem::path temp_dir();

// A directory only this user can use, for sockets and other private run-time
// files: $XDG_RUNTIME_DIR when it passes the ownership check, else
// /tmp/<prefix>-<euid>, created 0700 and checked the same way (owned by the
// effective user, a real directory, no group or other permission bits).
std::expected<std::filesystem::path, std::string> private_runtime_dir(const std::string& prefix);

// The ownership check above, for a directory that already exists.
std::expected<void, std::string> check_private_dir(const std::filesystem::path& dir);

}  // namespace brivet::paths
