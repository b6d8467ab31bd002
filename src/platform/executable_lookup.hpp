#pragma once

// Finding the programs Brivet starts. A desktop launch inherits a minimal
// PATH, so the usual per-user install directories are searched first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivet {

// What the search path is built from; `current()` reads HOME and PATH.
struct LookupEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> path;
    static LookupEnvironment current();
};

// Fixed per-user and system directories, then the Node versions under
// ~/.nvm/versions/node (descending byte order of their names), then PATH;
// joined with ":". Computed afresh on every call.
std::string search_path();
std::string search_path(const LookupEnvironment& environment);

// The first "<entry>/<name>" on the search path that is a regular file
// (links followed, execute bit not checked), or nothing.
std::optional<std::filesystem::path> find_binary(std::string_view name);
std::optional<std::filesystem::path> find_binary_on(std::string_view name, std::string_view search_path_text);

// The shell for the scripts Brivet writes or starts: "/bin/zsh" when it is
// installed, else "/bin/sh" (the scripts are POSIX).
std::string script_shell();

// The text as one single-quoted POSIX shell word.
std::string shell_quote(std::string_view text);

}  // namespace brivet
